/*
 * Runs single uploads and downloads from plain strings and lists, without ticket objects. Each
 * call removes the old error entry, checks its input, builds its jobs and runs them on an engine
 * of its own, and sends each failure through Fail. The settings and the cancel check are
 * process-wide: g_lock guards them, and they are copied when an engine is set up, so a change made
 * during a transfer applies to later ones.
 */
#include "fcs/TAVPLMCSAFCSClientWrapper.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSACache.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "fcs/TAVPLMCSAFCSDownloadJob.h"
#include "fcs/TAVPLMCSAFCSError.h"
#include "fcs/TAVPLMCSAFCSTransferEngine.h"
#include "fcs/TAVPLMCSAFCSUpload.h"
#include "fcs/TAVPLMCSAFCSUploadJob.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "net/KORHttpClient.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

std::mutex g_lock;
// Empty until SetHttpSettings is called; until then Settings asks for the process defaults anew
// each time.
std::optional<KORHttpSettings> g_settings;
std::function<bool()> g_cancel;

KORHttpSettings Settings() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_settings ? *g_settings : KORHttpClient::GetDefaultSettings();
}

// Returns a copy, so the check is called by the engine without g_lock held and may be replaced
// meanwhile.
std::function<bool()> Cancel() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_cancel;
}

// The entry is recorded with hr as given, but the caller gets only E_INVALIDARG or E_FAIL:
// E_OUTOFMEMORY, for example, comes back as E_FAIL.
HRESULT Fail(TAVPLMCSAClientTraceStep& step, const char* key, const KORUnicodeString& cause,
             HRESULT hr = E_FAIL) {
    TAVPLMCSAFCSError::Record(key, cause, hr);
    step.Trace(" FCS transfer failed: %s", cause.c_str());
    return step.Return(hr == E_INVALIDARG ? hr : E_FAIL);
}

} // namespace

void TAVPLMCSAFCSClientWrapper::SetHttpSettings(const KORHttpSettings& settings) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_settings = settings;
}

void TAVPLMCSAFCSClientWrapper::SetCancelCheck(std::function<bool()> check) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_cancel = std::move(check);
}

HRESULT TAVPLMCSAFCSClientWrapper::WrapperCheckin(const KORUnicodeString& actionUrl,
                                                  const KORUnicodeString& ticket,
                                                  const KORStringList& paths,
                                                  const KORStringList& names,
                                                  KORUnicodeString& receiptText) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSClientWrapper::WrapperCheckin");
    // Cleared before the checks and set only after success, so a failed call leaves no earlier
    // receipt in it.
    receiptText.Clear();
    KORSecretMasker::AddSecret(ticket.view());
    const char* key = TAVPLMCSAFCSError::CheckinKey;
    TAVPLMCSACache::RemoveCache(key);
    try {
        if (actionUrl.IsEmpty() || ticket.IsEmpty()) {
            return Fail(step, key, "no action URL or no ticket text");
        }
        std::vector<std::int64_t> sizes;
        KORUnicodeString cause;
        if (FAILED(TAVPLMCSAFCSUpload::CheckFiles(paths, names, sizes, cause))) {
            return Fail(step, key, cause);
        }
        // The stored names stand in for cadids: nothing is compared, every md5 must be there.
        TAVPLMCSAFCSUploadJob job("the upload", TAVXIPLMCSATicket_var(), actionUrl, ticket, paths,
                                  names, names, std::move(sizes), nullptr, false);
        TAVPLMCSAFCSTransferEngine engine(Settings());
        engine.SetCancelCheck(Cancel());
        // The job lives on this stack frame; Run gets only its address and has finished with it on
        // return.
        if (FAILED(engine.Run({&job}))) {
            return Fail(step, key, engine.GetCause());
        }
        receiptText = job.GetAnswer();
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, key, "the upload could not run");
    }
}

HRESULT TAVPLMCSAFCSClientWrapper::WrapperCheckout(const KORUnicodeString& jobTicket,
                                                   const KORUnicodeString& fcsUrl,
                                                   const KORUnicodeString& folder,
                                                   const KORStringList& files) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSClientWrapper::WrapperCheckout");
    KORSecretMasker::AddSecret(jobTicket.view());
    const char* key = TAVPLMCSAFCSError::CheckoutKey;
    TAVPLMCSACache::RemoveCache(key);
    try {
        if (jobTicket.IsEmpty() || fcsUrl.IsEmpty() || folder.IsEmpty() || files.IsEmpty()) {
            return Fail(step, key, "no job ticket, FCS URL, folder or file", E_INVALIDARG);
        }
        struct stat info {};
        // stat follows links, so a link to a folder is accepted as the target folder.
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return Fail(step, key, "target folder not found: " + folder);
        }
        // jobs owns the downloads and run borrows them in the same order. All are built before the
        // engine starts, so a bad name at the end of the list stops the call before the first
        // request.
        std::vector<std::unique_ptr<TAVPLMCSAFCSDownloadJob>> jobs;
        std::vector<TAVPLMCSAFCSJob*> run;
        std::set<std::string> seen;
        for (const KORUnicodeString& name : files) {
            if (!TAVPLMCSAPathUtils::IsPlainName(name)) {
                return Fail(step, key, "invalid file name \"" + name + "\"", E_INVALIDARG);
            }
            // Compared in lower case: "Part.prt" and "PART.PRT" count as the same file.
            if (!seen.insert(name.ToLower().str()).second) {
                return Fail(step, key, "\"" + name + "\" is asked for twice", E_INVALIDARG);
            }
            // One name alone is asked for by the ticket only; with two or more, each URL carries
            // its own file parameter.
            jobs.push_back(std::make_unique<TAVPLMCSAFCSDownloadJob>(
                TAVPLMCSAFCSDownloadJob::BuildUrl(fcsUrl, jobTicket,
                                                  files.Size() > 1 ? name : KORUnicodeString()),
                TAVPLMCSAPath::Join(folder, name)));
            run.push_back(jobs.back().get());
        }
        TAVPLMCSAFCSTransferEngine engine(Settings());
        engine.SetCancelCheck(Cancel());
        const HRESULT hr = engine.Run(run);
        if (FAILED(hr)) {
            return Fail(step, key, engine.GetCause(), hr);
        }
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, key, "the download could not run");
    }
}
