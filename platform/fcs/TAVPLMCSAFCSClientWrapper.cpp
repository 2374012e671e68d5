#include "fcs/TAVPLMCSAFCSClientWrapper.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSACache.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "fcs/TAVPLMCSAFCSError.h"
#include "fcs/TAVPLMCSAFCSUpload.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "net/KORHttpClient.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

std::mutex g_lock;
std::optional<KORHttpSettings> g_settings;
std::function<bool()> g_cancel;

KORHttpSettings Settings() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_settings ? *g_settings : KORHttpClient::GetDefaultSettings();
}

std::function<bool()> Cancel() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_cancel;
}

HRESULT Fail(TAVPLMCSAClientTraceStep& step, const char* key, const KORUnicodeString& cause,
             HRESULT hr = E_FAIL) {
    TAVPLMCSAFCSError::Record(key, cause, hr);
    step.Trace(" FCS transfer failed: %s", cause.c_str());
    return step.Return(FAILED(hr) ? hr : E_FAIL);
}

// Removes the temporary file unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(std::string path) : m_path(std::move(path)) {}
    ~TempFile() {
        if (!m_kept) {
            std::remove(m_path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }
    void Keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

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
    receiptText.Clear();
    KORSecretMasker::AddSecret(ticket.view());
    TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckinKey);
    try {
        if (actionUrl.IsEmpty() || ticket.IsEmpty()) {
            return Fail(step, TAVPLMCSAFCSError::CheckinKey, "no action URL or no ticket text");
        }
        const KORHttpClient client(Settings());
        TAVPLMCSAFCSReceipt receipt;
        KORUnicodeString cause;
        KORUnicodeString answer;
        const HRESULT hr = TAVPLMCSAFCSUpload::Send(client, actionUrl, ticket, paths, names,
                                                    Cancel(), {}, answer, receipt, cause);
        if (FAILED(hr)) {
            return Fail(step, TAVPLMCSAFCSError::CheckinKey, cause, E_FAIL);
        }
        for (const KORUnicodeString& name : names) {
            if (receipt.GetMd5(name).IsEmpty()) {
                return Fail(step, TAVPLMCSAFCSError::CheckinKey,
                            "the FCS answer holds no md5 for \"" + name + "\"");
            }
        }
        receiptText = answer;
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, TAVPLMCSAFCSError::CheckinKey, "the upload could not run");
    }
}

HRESULT TAVPLMCSAFCSClientWrapper::WrapperCheckout(const KORUnicodeString& jobTicket,
                                                   const KORUnicodeString& fcsUrl,
                                                   const KORUnicodeString& folder,
                                                   const KORStringList& files) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSClientWrapper::WrapperCheckout");
    KORSecretMasker::AddSecret(jobTicket.view());
    TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckoutKey);
    try {
        const char* key = TAVPLMCSAFCSError::CheckoutKey;
        if (jobTicket.IsEmpty() || fcsUrl.IsEmpty() || folder.IsEmpty() || files.IsEmpty()) {
            return Fail(step, key, "no job ticket, FCS URL, folder or file", E_INVALIDARG);
        }
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return Fail(step, key, "target folder not found: " + folder);
        }
        const KORHttpClient client(Settings());
        const std::function<bool()> cancel = Cancel();
        for (const KORUnicodeString& name : files) {
            if (!TAVPLMCSAPathUtils::IsPlainName(name)) {
                return Fail(step, key, "invalid file name \"" + name + "\"", E_INVALIDARG);
            }
            const KORUnicodeString target = TAVPLMCSAPath::Join(folder, name);
            KORUnicodeString url = fcsUrl;
            url += fcsUrl.Contains("?") ? "&" : "?";
            url += "__fcs__jobTicket=" + TAVPLMCSAClientUtils::EncodeString(jobTicket);
            if (files.Size() > 1) {
                url += "&file=" + TAVPLMCSAClientUtils::EncodeString(name);
            }
            TempFile temp(
                TAVPLMCSAPath::Join(
                    folder, "." + name + "." +
                                TAVPLMCSAClientUtils::GenerateTransactionUID().SubString(0, 12) +
                                ".part")
                    .str());
            KORHttpRequest request;
            request.method = "GET";
            request.url = url;
            request.use_cookies = false;
            request.timeout_ms = TAVPLMCSAFCSUpload::RequestTimeoutMs;
            request.download_file = temp.Path();
            request.cancel = cancel;
            KORHttpResponse response;
            const HRESULT hr = client.Perform(request, response);
            if (hr == E_PLMCSA_CANCELLED) {
                return Fail(step, key, "the download of \"" + name + "\" was cancelled");
            }
            if (FAILED(hr)) {
                return Fail(step, key,
                            "the download of \"" + name + "\" failed: " +
                                (response.error_text.IsEmpty()
                                     ? KORUnicodeString("transport failure")
                                     : response.error_text));
            }
            if (response.status < 200 || response.status >= 300) {
                return Fail(step, key,
                            "the FCS answered HTTP status " +
                                KORUnicodeString::FromInt64(response.status) + " for \"" + name +
                                "\"");
            }
            struct stat got {};
            if (::stat(temp.Path().c_str(), &got) != 0) {
                // An empty answer body creates no file.
                std::FILE* empty = std::fopen(temp.Path().c_str(), "wb");
                if (!empty || std::fclose(empty) != 0 || ::stat(temp.Path().c_str(), &got) != 0) {
                    return Fail(step, key, "cannot write \"" + name + "\"");
                }
            }
            const KORUnicodeString length = response.headers.Get("Content-Length").Trim();
            std::int64_t announced = -1;
            if (!length.IsEmpty() && !length.ToInt64(announced)) {
                announced = -1;
            }
            if (announced >= 0 && announced != static_cast<std::int64_t>(got.st_size)) {
                return Fail(step, key,
                            "the download of \"" + name + "\" is incomplete (" +
                                KORUnicodeString::FromInt64(got.st_size) + " of " +
                                KORUnicodeString::FromInt64(announced) + " bytes)");
            }
            std::error_code ec;
            std::filesystem::rename(temp.Path(), target.str(), ec);
            if (ec) {
                return Fail(step, key, "cannot move \"" + name + "\" into place");
            }
            temp.Keep();
        }
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, TAVPLMCSAFCSError::CheckoutKey, "the download could not run");
    }
}
