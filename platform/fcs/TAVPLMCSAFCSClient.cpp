#include "fcs/TAVPLMCSAFCSClient.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSACache.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAFramework.h"
#include "fcs/TAVPLMCSAFCSDownloadJob.h"
#include "fcs/TAVPLMCSAFCSError.h"
#include "fcs/TAVPLMCSAFCSTransferEngine.h"
#include "fcs/TAVPLMCSAFCSUpload.h"
#include "fcs/TAVPLMCSAFCSUploadJob.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "net/KORHttpClient.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAFCSClient, TAVIPLMCSAFCSClient, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVPLMCSAFCSClient, TAVIPLMCSAFCSClient)

namespace {

HRESULT Fail(TAVPLMCSAClientTraceStep& step, const char* key, const KORUnicodeString& cause,
             HRESULT hr = E_FAIL) {
    TAVPLMCSAFCSError::Record(key, cause, hr);
    step.Trace(" FCS transfer failed: %s", cause.c_str());
    return step.Return(E_FAIL);
}

KORUnicodeString TicketLabel(std::size_t number) {
    return "ticket " + KORUnicodeString::FromInt64(static_cast<std::int64_t>(number));
}

// The checks every ticket passes before anything moves, in both directions.
HRESULT CheckTicket(const TAVXIPLMCSATicket_var& ticket, const KORStringList& paths,
                    const KORStringList& names, const KORStringList& cadids,
                    KORUnicodeString& cause) {
    if (!ticket) {
        cause = "missing";
        return E_FAIL;
    }
    const KORStringList formats = ticket->GetFileFormatList();
    if (paths.Size() != names.Size() || paths.Size() != cadids.Size() ||
        (!formats.IsEmpty() && formats.Size() != paths.Size())) {
        cause = "its file, stored name, cadid and format lists differ in length";
        return E_FAIL;
    }
    if (ticket->GetLocationURL().IsEmpty() || ticket->GetLocationTicketInfo().IsEmpty()) {
        cause = "no location URL or no ticket text";
        return E_FAIL;
    }
    return S_OK;
}

template <class Job>
std::vector<TAVPLMCSAFCSJob*> Pointers(const std::vector<std::unique_ptr<Job>>& jobs) {
    std::vector<TAVPLMCSAFCSJob*> out;
    out.reserve(jobs.size());
    for (const auto& job : jobs) {
        out.push_back(job.get());
    }
    return out;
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
    if (ticketInfo && ticketInfo->GetDirection() == TAVXPLMCSATicketInfo::Direction::Download) {
        return Download(ticketInfo);
    }
    return Upload(ticketInfo);
}

HRESULT TAVPLMCSAFCSClient::RunJobs(const TAVXPLMCSATicketInfo_var& ticketInfo,
                                    const std::vector<TAVPLMCSAFCSJob*>& jobs,
                                    KORUnicodeString& cause) const {
    TAVPLMCSAFCSTransferEngine engine(GetHttpSettings());
    engine.SetMaxConcurrent(GetMaxConcurrentTransfers());
    engine.SetCancelCheck(ticketInfo->GetCancelCheck());
    engine.SetProgressMemory(ticketInfo->GetFCSSHMHandler());
    const HRESULT hr = engine.Run(jobs);
    cause = engine.GetCause();
    return hr;
}

HRESULT TAVPLMCSAFCSClient::Upload(const TAVXPLMCSATicketInfo_var& ticketInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSClient::Transfer");
    const char* key = TAVPLMCSAFCSError::CheckinKey;
    TAVPLMCSACache::RemoveCache(key);
    try {
        if (!ticketInfo) {
            return Fail(step, key, "no ticket information");
        }
        ticketInfo->SetFileResults({});
        const bool zip = GetZipFlag();
        step.Trace(" FCS upload, %s", zip ? "zipped" : "plain files");
        std::vector<std::unique_ptr<TAVPLMCSAFCSUploadJob>> jobs;
        std::size_t number = 0;
        for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
            const KORUnicodeString label = TicketLabel(++number);
            KORUnicodeString cause;
            KORStringList paths;
            KORStringList names;
            KORStringList cadids;
            if (ticket) {
                paths = ticket->GetLocationFilesList();
                names = ticket->GetLocationQvFilesList();
                cadids = ticket->GetCadIdList();
            }
            if (FAILED(CheckTicket(ticket, paths, names, cadids, cause))) {
                return Fail(step, key, label + ": " + cause);
            }
            const KORUnicodeString text = ticket->GetLocationTicketInfo();
            KORSecretMasker::AddSecret(text.view());
            std::vector<std::int64_t> sizes;
            if (FAILED(TAVPLMCSAFCSUpload::CheckFiles(paths, names, sizes, cause))) {
                return Fail(step, key, label + ": " + cause);
            }
            jobs.push_back(std::make_unique<TAVPLMCSAFCSUploadJob>(
                label, ticket, ticket->GetLocationURL(), text, paths, names, cadids,
                std::move(sizes), &ticketInfo->GetExpectedHashes(), zip));
        }

        KORUnicodeString cause;
        const HRESULT hr = RunJobs(ticketInfo, Pointers(jobs), cause);
        if (ticketInfo->GetKeepFileResults()) {
            std::size_t files = 0;
            for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
                files += ticket->GetLocationFilesList().Size();
            }
            std::vector<TAVPLMCSAFCSFileResult> results;
            results.reserve(files);
            for (const auto& job : jobs) {
                for (TAVPLMCSAFCSFileResult& file : job->GetFileResults()) {
                    results.push_back(std::move(file));
                }
            }
            ticketInfo->SetFileResults(std::move(results));
        }
        if (FAILED(hr)) {
            return Fail(step, key, cause, hr);
        }
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, key, "the upload could not run (out of resources)");
    }
}

HRESULT TAVPLMCSAFCSClient::Download(const TAVXPLMCSATicketInfo_var& ticketInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSClient::Transfer");
    const char* key = TAVPLMCSAFCSError::CheckoutKey;
    TAVPLMCSACache::RemoveCache(key);
    try {
        ticketInfo->SetFileResults({});
        struct File {
            KORUnicodeString cadid;
            KORUnicodeString name;
        };
        std::vector<std::unique_ptr<TAVPLMCSAFCSDownloadJob>> jobs;
        std::vector<File> files;
        std::size_t fileCount = 0;
        for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
            fileCount += ticket ? ticket->GetLocationFilesList().Size() : 0;
        }
        jobs.reserve(fileCount);
        files.reserve(fileCount);
        std::set<std::string> targets;
        std::size_t number = 0;
        for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
            const KORUnicodeString label = TicketLabel(++number);
            KORUnicodeString cause;
            KORStringList paths;
            KORStringList names;
            KORStringList cadids;
            if (ticket) {
                paths = ticket->GetLocationFilesList();
                names = ticket->GetLocationQvFilesList();
                cadids = ticket->GetLocationCadIdList();
                if (cadids.IsEmpty()) {
                    cadids = ticket->GetCadIdList();
                }
                if (names.IsEmpty()) {
                    for (const KORUnicodeString& path : paths) {
                        names.Append(TAVPLMCSAPath::GetFileName(path));
                    }
                }
            }
            if (FAILED(CheckTicket(ticket, paths, names, cadids, cause))) {
                return Fail(step, key, label + ": " + cause);
            }
            const KORUnicodeString url = ticket->GetLocationURL();
            const KORUnicodeString text = ticket->GetLocationTicketInfo();
            KORSecretMasker::AddSecret(text.view());
            const auto ticketUrl = std::make_shared<const KORUnicodeString>(
                TAVPLMCSAFCSDownloadJob::BuildUrl(url, text, KORUnicodeString()));
            for (std::size_t i = 0; i < paths.Size(); ++i) {
                if (!TAVPLMCSAPathUtils::IsPlainName(names[i])) {
                    return Fail(step, key,
                                label + ": invalid stored file name \"" + names[i] + "\"");
                }
                const std::filesystem::path target(paths[i].str());
                std::error_code ec;
                if (!target.is_absolute() || !target.has_filename() ||
                    !std::filesystem::is_directory(target.parent_path(), ec)) {
                    return Fail(step, key, label + ": no folder to receive \"" + names[i] + "\"");
                }
                const std::string normal = target.lexically_normal().string();
                if (!targets.insert(normal).second) {
                    return Fail(step, key, label + ": two files would be written to " + paths[i]);
                }
                jobs.push_back(std::make_unique<TAVPLMCSAFCSDownloadJob>(
                    ticketUrl, names[i], paths[i], ticketInfo->GetExpectedSize(cadids[i]),
                    [&]() {
                        const KORUnicodeString* md5 =
                            ticketInfo->GetExpectedHashes().Lookup(cadids[i]);
                        return md5 ? *md5 : KORUnicodeString();
                    }(),
                    ticketInfo->GetFreshLocalPaths()));
                files.push_back({cadids[i], names[i]});
            }
        }
        step.Trace(" FCS download of %zu file(s)", jobs.size());
        ticketInfo->ReleaseExpectations();

        KORUnicodeString cause;
        const HRESULT hr = RunJobs(ticketInfo, Pointers(jobs), cause);
        // Each job gives way to its result as soon as that is taken.
        std::vector<TAVPLMCSAFCSFileResult> results;
        results.reserve(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            TAVPLMCSAFCSFileResult file;
            file.cadid = std::move(files[i].cadid);
            file.storedName = std::move(files[i].name);
            file.localPath = jobs[i]->TakeTarget();
            file.status = jobs[i]->GetStatus();
            file.result = jobs[i]->GetResult();
            file.cause = jobs[i]->GetCause();
            if (file.Succeeded()) {
                file.bytes = jobs[i]->GetWrittenSize();
                file.md5 = jobs[i]->TakeWrittenMd5();
            }
            results.push_back(std::move(file));
            jobs[i].reset();
        }
        ticketInfo->SetFileResults(std::move(results));
        if (FAILED(hr)) {
            return Fail(step, key, cause, hr);
        }
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, key, "the download could not run (out of resources)");
    }
}
