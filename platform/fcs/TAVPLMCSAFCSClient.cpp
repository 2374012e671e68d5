#include "fcs/TAVPLMCSAFCSClient.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSACache.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAFramework.h"
#include "fcs/TAVPLMCSAFCSError.h"
#include "fcs/TAVPLMCSAFCSProgress.h"
#include "fcs/TAVPLMCSAFCSUpload.h"
#include "net/KORHttpClient.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAFCSClient, TAVIPLMCSAFCSClient, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVPLMCSAFCSClient, TAVIPLMCSAFCSClient)

namespace {

// One ticket, checked and copied before the uploads start.
struct TicketJob {
    TAVXIPLMCSATicket_var ticket;
    KORUnicodeString url;
    KORUnicodeString text;
    KORStringList paths;
    KORStringList names;
    KORStringList cadids;
    std::vector<std::int64_t> sizes;
    std::int64_t bytes = 0;
};

// The first failure of a transfer, shared by its workers.
class FailureSlot {
public:
    void Set(const KORUnicodeString& cause) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_failed) {
            m_failed = true;
            m_cause = cause;
        }
        m_stop.store(true);
    }
    bool Stopped() const { return m_stop.load(); }
    bool Failed() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_failed;
    }
    KORUnicodeString Cause() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_cause;
    }

private:
    mutable std::mutex m_lock;
    std::atomic<bool> m_stop{false};
    bool m_failed = false;
    KORUnicodeString m_cause;
};

HRESULT Fail(TAVPLMCSAClientTraceStep& step, const KORUnicodeString& cause) {
    TAVPLMCSAFCSError::Record(TAVPLMCSAFCSError::CheckinKey, cause, E_FAIL);
    step.Trace(" FCS upload failed: %s", cause.c_str());
    return step.Return(E_FAIL);
}

bool SameHash(const KORUnicodeString& a, const KORUnicodeString& b) {
    return a.Trim().EqualsIgnoreCase(b.Trim().view());
}

} // namespace

TAVPLMCSAFCSClient::TAVPLMCSAFCSClient() : m_settings(KORHttpClient::GetDefaultSettings()) {}

HRESULT TAVPLMCSAFCSClient::SetZipFlag(const bool& zip) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_zip = zip;
    return S_OK;
}

bool TAVPLMCSAFCSClient::GetZipFlag() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_zip;
}

void TAVPLMCSAFCSClient::SetHttpSettings(const KORHttpSettings& settings) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings = settings;
}

KORHttpSettings TAVPLMCSAFCSClient::GetHttpSettings() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings;
}

void TAVPLMCSAFCSClient::SetMaxConcurrentTransfers(std::size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxConcurrent = std::clamp<std::size_t>(count, 1, 16);
}

std::size_t TAVPLMCSAFCSClient::GetMaxConcurrentTransfers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_maxConcurrent;
}

HRESULT TAVPLMCSAFCSClient::Transfer(const TAVXPLMCSATicketInfo_var& ticketInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSClient::Transfer");
    TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckinKey);
    try {
        if (!ticketInfo) {
            return Fail(step, "no ticket information");
        }
        if (GetZipFlag()) {
            step.Trace(" Zip flag set: files are sent as plain parts");
        }
        const std::function<bool()> userCancel = ticketInfo->GetCancelCheck();
        const KORStringDictionary& expected = ticketInfo->GetExpectedHashes();

        // Every ticket is checked before anything is sent.
        std::vector<TicketJob> jobs;
        std::int64_t bytesTotal = 0;
        std::int64_t filesTotal = 0;
        std::size_t number = 0;
        for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
            ++number;
            const KORUnicodeString label =
                "ticket " + KORUnicodeString::FromInt64(static_cast<std::int64_t>(number));
            if (!ticket) {
                return Fail(step, label + ": missing");
            }
            TicketJob job;
            job.ticket = ticket;
            job.url = ticket->GetLocationURL();
            job.text = ticket->GetLocationTicketInfo();
            KORSecretMasker::AddSecret(job.text.view());
            job.paths = ticket->GetLocationFilesList();
            job.names = ticket->GetLocationQvFilesList();
            job.cadids = ticket->GetCadIdList();
            const KORStringList formats = ticket->GetFileFormatList();
            if (job.paths.Size() != job.names.Size() || job.paths.Size() != job.cadids.Size() ||
                (!formats.IsEmpty() && formats.Size() != job.paths.Size())) {
                return Fail(step, label + ": its file, stored name, cadid and format lists "
                                          "differ in length");
            }
            if (job.url.IsEmpty() || job.text.IsEmpty()) {
                return Fail(step, label + ": no location URL or no ticket text");
            }
            KORUnicodeString cause;
            if (FAILED(TAVPLMCSAFCSUpload::CheckFiles(job.paths, job.names, job.sizes, cause))) {
                return Fail(step, label + ": " + cause);
            }
            for (std::int64_t size : job.sizes) {
                job.bytes += size;
            }
            bytesTotal += job.bytes;
            filesTotal += static_cast<std::int64_t>(job.paths.Size());
            jobs.push_back(std::move(job));
        }
        step.Trace(" FCS upload: %zu ticket(s), %lld file(s), %lld byte(s)", jobs.size(),
                   static_cast<long long>(filesTotal), static_cast<long long>(bytesTotal));

        TAVPLMCSAFCSProgress progress(ticketInfo->GetFCSSHMHandler(), bytesTotal, filesTotal,
                                      jobs.size());
        progress.Report(0, 0, jobs.empty() ? 0 : jobs[0].bytes, 0);
        FailureSlot failure;
        const KORHttpClient client(GetHttpSettings());
        std::atomic<std::size_t> next{0};

        auto cancelled = [&failure, &userCancel]() {
            return failure.Stopped() || (userCancel && userCancel());
        };

        auto worker = [&]() {
            for (;;) {
                const std::size_t index = next.fetch_add(1);
                if (index >= jobs.size() || failure.Stopped()) {
                    return;
                }
                if (userCancel && userCancel()) {
                    failure.Set("the upload was cancelled");
                    return;
                }
                TicketJob& job = jobs[index];
                const KORUnicodeString label =
                    "ticket " + KORUnicodeString::FromInt64(static_cast<std::int64_t>(index + 1));
                auto report = [&progress, &job, index](std::int64_t sent) {
                    // Files whose bytes have all gone out count as done.
                    std::int64_t filesDone = 0;
                    std::int64_t end = 0;
                    for (std::int64_t size : job.sizes) {
                        end += size;
                        if (end > sent) {
                            break;
                        }
                        ++filesDone;
                    }
                    if (sent < job.bytes) {
                        filesDone = std::min<std::int64_t>(
                            filesDone, static_cast<std::int64_t>(job.sizes.size()) - 1);
                    }
                    progress.Report(index, sent, job.bytes, std::max<std::int64_t>(filesDone, 0));
                };
                KORUnicodeString answer;
                TAVPLMCSAFCSReceipt receipt;
                KORUnicodeString cause;
                const HRESULT hr =
                    TAVPLMCSAFCSUpload::Send(client, job.url, job.text, job.paths, job.names,
                                             cancelled, report, answer, receipt, cause);
                if (FAILED(hr)) {
                    if (hr == E_PLMCSA_CANCELLED && failure.Stopped() && failure.Failed()) {
                        return; // stopped because another ticket failed
                    }
                    failure.Set(label + ": " + cause);
                    return;
                }
                KORStringDictionary md5s;
                for (std::size_t i = 0; i < job.names.Size(); ++i) {
                    const KORUnicodeString md5 = receipt.GetMd5(job.names[i]);
                    if (md5.IsEmpty()) {
                        failure.Set(label + ": the FCS answer holds no md5 for \"" + job.names[i] +
                                    "\"");
                        return;
                    }
                    const KORUnicodeString* wanted = expected.Lookup(job.cadids[i]);
                    if (wanted && !wanted->Trim().IsEmpty() && !SameHash(*wanted, md5)) {
                        failure.Set(label + ": \"" + job.names[i] +
                                    "\" arrived with another md5 than it had when hashed "
                                    "(changed since?)");
                        return;
                    }
                    md5s.Insert(job.cadids[i], md5);
                }
                job.ticket->SetUploadText(answer);
                job.ticket->SetReceipt(receipt.GetReceipt());
                job.ticket->SetCadIdTextMap(md5s);
                progress.Report(index, job.bytes, job.bytes,
                                static_cast<std::int64_t>(job.sizes.size()));
            }
        };

        auto guardedWorker = [&]() {
            try {
                worker();
            } catch (...) {
                failure.Set("the upload could not run (out of resources)");
            }
        };
        const std::size_t threads = std::min(GetMaxConcurrentTransfers(), jobs.size());
        if (threads <= 1) {
            guardedWorker();
        } else {
            std::vector<std::thread> pool;
            pool.reserve(threads);
            struct Joiner {
                std::vector<std::thread>& threads;
                ~Joiner() {
                    for (std::thread& t : threads) {
                        if (t.joinable()) {
                            t.join();
                        }
                    }
                }
            } joiner{pool};
            for (std::size_t i = 0; i < threads; ++i) {
                pool.emplace_back(guardedWorker);
            }
        }
        if (failure.Failed()) {
            return Fail(step, failure.Cause());
        }
        progress.Finish();
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, "the upload could not run (out of resources)");
    }
}
