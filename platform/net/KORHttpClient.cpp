/*
 * Runs HTTP requests on pooled libcurl handles and turns each outcome into an HRESULT, a response
 * and trace lines. Perform gives the request to a Performer, whose Run validates it, borrows a
 * handle, configures it, drives the transfer and settles the download file. The libcurl callbacks
 * share one Transfer through their user pointer; a callback that stops the transfer notes why
 * there, and MapResult reads it afterwards. The handle holds raw pointers into the request and the
 * Performer, so both must outlive the lease. An HTTP error status such as 404 is still a
 * successful call.
 */
#include "net/KORHttpClient.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "net/KORCurlHandleLease.h"
#include "net/KORCurlHandlePool.h"
#include "net/KORCurlRuntime.h"
#include "net/KORHttpMultipartBody.h"
#include "net/KORHttpUrl.h"
#include "net/KORSysSetCookie.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// The body of a failed answer kept for the caller when the body was meant for a sink or file.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
// How often the transfer loop wakes to check the cancel callback while nothing arrives.
constexpr int kPollMs = 50;

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// The result of fclose is lost here. Code that must know whether the last buffered bytes were
// written releases the pointer and calls fclose itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Keeps an easy handle in a multi handle for the length of one transfer.
class MultiAttachment {
public:
    MultiAttachment(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy) {
        m_attached = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    // Runs when Transport returns, so the easy handle has left the multi handle before the lease
    // resets it. The connection stays in the multi handle's cache, where a later request can reuse
    // it.
    ~MultiAttachment() {
        if (m_attached) {
            curl_multi_remove_handle(m_multi, m_easy);
        }
    }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    bool IsAttached() const { return m_attached; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_attached = false;
};

// A function-local static is built on first use, so the defaults can be set or read even while
// other static objects are being initialised.
std::mutex& DefaultsLock() {
    static std::mutex lock;
    return lock;
}

// Use the reference only while holding DefaultsLock; GetDefaultSettings therefore hands out a
// copy.
KORHttpSettings& Defaults() {
    static KORHttpSettings settings;
    return settings;
}

// State the libcurl callbacks share with the transfer.
struct Transfer {
    const KORHttpRequest* request = nullptr;
    KORHttpResponse* response = nullptr;
    CURL* easy = nullptr;
    // Largest body kept in memory. It does not bound what goes to a sink or a download file.
    std::size_t bodyLimit = 0;
    // Why a callback stopped the transfer; empty when none did.
    std::string abortText;
    // Set by OnProgress or by the check in Transport. MapResult tests it before any error text, so
    // a stop the caller asked for is reported as a cancellation.
    bool cancelled = false;
    // Opened by OnBody at the first byte meant for it. An answer without a body leaves it null,
    // and Run then creates the empty file.
    FilePtr file;
    // The temporary file beside download_file that receives the body.
    std::string tempPath;
    // True once this request has made tempPath itself, which is what permits removing it. A failed
    // exclusive open leaves it false, so a file already there under that name is not deleted.
    bool fileCreated = false;
    bool fileFailed = false;
    // True when a sink or a download file was asked for. The body of a failed answer is then cut
    // at kErrorBodyLimit instead of stopping the transfer at bodyLimit.
    bool downloadMode = false;
    // The multipart body being sent; null for any other.
    KORHttpMultipartBody* multipart = nullptr;
};

// Strips spaces and tabs at both ends, and CR and LF at the back, where a header line carries its
// line ending. The result points into the caller's buffer and lives no longer than it.
std::string_view TrimView(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Looks for CR, LF and NUL only; a tab passes. The explicit length 3 is needed because a plain C
// string would end before the NUL.
bool HasControl(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Borrows the header-name check for the method, as HTTP builds both from the same token
// characters, and caps the length at 32.
bool IsMethodToken(std::string_view method) {
    return !method.empty() && method.size() <= 32 && KORHttpHeaders::IsValidName(method);
}

// Uses the effective URL, not the requested one: after a redirect the cookie belongs to the host
// that sent it. A cookie whose URL cannot be read or parsed is dropped without failing the
// transfer.
void CaptureCookie(Transfer& t, std::string_view value) {
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) {
        return;
    }
    KORHttpUrl url;
    if (SUCCEEDED(url.Parse(effective))) {
        KORSysSetCookie::Capture(value, url.Host(), url.Path());
    }
}

// Called by libcurl once per header line. It is noexcept because an exception must not unwind
// through libcurl's C frames; returning 0 for a line that has bytes makes libcurl abort instead.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t total = size * count;
    try {
        const std::string_view line = TrimView(std::string_view(data, total));
        if (line.starts_with("HTTP/")) {
            // A new answer (after an interim one or a redirection): its fields replace the old.
            t.response->headers.Clear();
            return total;
        }
        const auto colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos || line.front() == ' ' ||
            line.front() == '\t') {
            return total;
        }
        const std::string_view name = TrimView(line.substr(0, colon));
        const std::string_view value = TrimView(line.substr(colon + 1));
        t.response->headers.Add(KORUnicodeString(name), KORUnicodeString(value));
        if (t.request->use_cookies && KORHttpHeaders::NameEquals(name, "Set-Cookie")) {
            CaptureCookie(t, value);
        }
        return total;
    } catch (...) {
        t.abortText = "out of memory while reading the answer's header";
        return 0;
    }
}

// Sends each piece of body to one of three places: the sink, the temporary file or response.body.
// Returning anything other than the full piece makes libcurl stop with a write error, for which
// abortText then supplies the cause.
size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t total = size * count;
    try {
        // Counts every byte that arrives, those dropped below included. DiedOnAPooledConnection
        // relies on it to know that no body was seen.
        t.response->bytes_received += static_cast<std::int64_t>(total);
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        const KORHttpRequest& request = *t.request;
        // Any status below 400 goes to the sink or file, so the body of a redirect that is not
        // followed does too.
        const bool toCaller = status < 400 && (request.sink || !request.download_file.IsEmpty());
        if (!toCaller) {
            std::string& body = t.response->body;
            if (t.downloadMode) {
                // A failed answer: keep its start for the caller, drop the rest.
                const size_t room =
                    kErrorBodyLimit > body.size() ? kErrorBodyLimit - body.size() : 0;
                // With 60 KiB kept and a 16 KiB piece, room is 4 KiB and 12 KiB are dropped. The
                // full size is still returned, so the transfer runs on to its end and keeps its
                // status.
                body.append(data, std::min(room, total));
                return total;
            }
            // A body of exactly bodyLimit bytes passes; one byte more stops the transfer. The
            // check comes before the append, so the kept body does not exceed the limit.
            if (body.size() + total > t.bodyLimit) {
                t.abortText = "the answer is larger than the limit of " +
                              std::to_string(t.bodyLimit) + " bytes";
                return 0;
            }
            if (body.empty()) {
                // Room for the announced length at once: a large answer grown by doubling
                // would hold up to twice its size for as long as it is kept.
                curl_off_t length = -1;
                if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                        CURLE_OK &&
                    length > 0 && static_cast<std::uint64_t>(length) <= t.bodyLimit &&
                    static_cast<std::size_t>(length) > body.capacity()) {
                    body.reserve(static_cast<std::size_t>(length));
                }
            }
            body.append(data, total);
            return total;
        }
        if (request.sink) {
            // Pieces have whatever size libcurl delivers, and the view is valid during this call
            // only. A sink that needs the data later must copy it.
            if (!request.sink(std::string_view(data, total))) {
                t.abortText = "the receiver of the answer stopped the transfer";
                return 0;
            }
            return total;
        }
        if (!t.file) {
            // "x": a new file, never one that is there already.
            t.file.reset(std::fopen(t.tempPath.c_str(), "wbx"));
            if (!t.file) {
                t.fileFailed = true;
                t.abortText = "cannot create the download file";
                return 0;
            }
            t.fileCreated = true;
        }
        // A short write, as on a full disk, ends the transfer. Bytes still in the stdio buffer can
        // fail later, so Run also checks fclose.
        if (std::fwrite(data, 1, total, t.file.get()) != total) {
            t.fileFailed = true;
            t.abortText = "cannot write the download file";
            return 0;
        }
        return total;
    } catch (...) {
        t.abortText = "the receiver of the answer failed";
        return 0;
    }
}

// libcurl calls this regularly during a transfer, even when little moves. A nonzero return makes
// it end with CURLE_ABORTED_BY_CALLBACK; cancelled or abortText tells MapResult which case it was.
int OnProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
               curl_off_t upNow) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    try {
        if (t.request->cancel && t.request->cancel()) {
            t.cancelled = true;
            return 1;
        }
        if (t.request->progress) {
            // Both directions are added up, and a total libcurl does not know yet counts as 0.
            // Half of a 1000-byte upload reports 500 of 1000; once a 200-byte answer is announced
            // the total becomes 1200, so it can grow.
            t.request->progress(static_cast<std::int64_t>(downNow + upNow),
                                static_cast<std::int64_t>(downTotal + upTotal));
        }
        return 0;
    } catch (...) {
        t.abortText = "the progress callback failed";
        return 1;
    }
}

// A read error must be told apart from the end of the file, since both make fread return 0. The
// user pointer is the file, not the Transfer, so the cause comes from libcurl's own text.
size_t OnReadFile(char* buffer, size_t size, size_t count, void* user) noexcept {
    auto* file = static_cast<std::FILE*>(user);
    const size_t read = std::fread(buffer, 1, size * count, file);
    if (read == 0 && std::ferror(file)) {
        return CURL_READFUNC_ABORT;
    }
    return read;
}

// Fails with E_INVALIDARG and a cause when the request cannot go out as asked.
HRESULT Validate(const KORHttpRequest& request, KORHttpUrl& url, std::string& cause) {
    if (!IsMethodToken(request.method.view())) {
        cause = "invalid request method";
        return E_INVALIDARG;
    }
    // Also fills the caller's url, which Run later uses for the pool key and the cookies.
    if (FAILED(url.Parse(request.url.view()))) {
        cause = "invalid URL (http or https expected)";
        return E_INVALIDARG;
    }
    if (request.headers.HasRefused()) {
        cause = "a request header field was refused (CR, LF or NUL, or a malformed name)";
        return E_INVALIDARG;
    }
    for (const auto& [name, value] : request.headers) {
        if (!KORHttpHeaders::IsValidName(name.view()) ||
            !KORHttpHeaders::IsValidValue(value.view())) {
            cause = "invalid request header field";
            return E_INVALIDARG;
        }
    }
    if (HasControl(request.content_type.view())) {
        cause = "invalid content type";
        return E_INVALIDARG;
    }
    // Parts and file_parts go into one multipart body and count as one source. Parts with a
    // body_file make 2 and are refused; an empty body string counts as no body.
    const bool multipart = !request.parts.empty() || !request.file_parts.paths.IsEmpty();
    const int sources = (multipart ? 1 : 0) + (request.body.empty() ? 0 : 1) +
                        (request.body_file.IsEmpty() ? 0 : 1);
    if (sources > 1) {
        cause = "more than one request body";
        return E_INVALIDARG;
    }
    const bool isGet = request.method == "GET" || request.method == "HEAD";
    if (isGet && sources > 0) {
        cause = "a GET or HEAD request carries no body";
        return E_INVALIDARG;
    }
    // OnBody would serve the sink first and the file would get nothing, so asking for both is
    // refused.
    if (request.sink && !request.download_file.IsEmpty()) {
        cause = "both a sink and a download file";
        return E_INVALIDARG;
    }
    for (const auto& part : request.parts) {
        if (part.name.IsEmpty() || HasControl(part.name.view()) ||
            HasControl(part.filename.view()) || HasControl(part.content_type.view())) {
            cause = "invalid form part name, file name or content type";
            return E_INVALIDARG;
        }
        if (!part.file_path.IsEmpty()) {
            std::error_code ec;
            // The error_code overload returns false for a missing path instead of throwing. It
            // also refuses folders, but it does not prove that the file can be opened.
            if (!std::filesystem::is_regular_file(part.file_path.str(), ec)) {
                cause = "the file of form part \"" + part.name.str() + "\" cannot be read";
                return E_INVALIDARG;
            }
        }
    }
    const auto& files = request.file_parts;
    if (!files.paths.IsEmpty()) {
        // Sizes are optional but all or none: three paths need either no sizes or exactly three.
        // The loop below stops at the first bad file name.
        bool valid = !files.name.IsEmpty() && !HasControl(files.name.view()) &&
                     !HasControl(files.content_type.view()) &&
                     (files.sizes.empty() || files.sizes.size() == files.paths.Size());
        for (std::size_t i = 0; valid && i < files.filenames.Size(); ++i) {
            valid = !HasControl(files.filenames[i].view());
        }
        if (!valid) {
            cause = "invalid form part name, file name, content type or sizes";
            return E_INVALIDARG;
        }
    }
    if (!request.body_file.IsEmpty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(request.body_file.str(), ec)) {
            cause = "the request body file cannot be read";
            return E_INVALIDARG;
        }
    }
    return S_OK;
}

// Collects many results in one flag: once false, ok stays false. The option itself is still set,
// because the argument is evaluated before the call, so the caller must test ok at the end.
bool Setopt(bool& ok, CURLcode code) {
    ok = ok && code == CURLE_OK;
    return ok;
}

// Feeds the multipart body to libcurl piece by piece. The body's own error text is saved before
// aborting, since libcurl would only report that a callback stopped the transfer.
size_t OnReadMultipart(char* buffer, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    try {
        const std::size_t read = t.multipart->Read(buffer, size * count);
        if (read == KORHttpMultipartBody::Failed) {
            t.abortText = t.multipart->GetError();
            return CURL_READFUNC_ABORT;
        }
        return read;
    } catch (...) {
        t.abortText = "out of memory while sending the request";
        return CURL_READFUNC_ABORT;
    }
}

// libcurl asks for this when it must send the body again, for example after a redirect. The body
// can only restart from its first byte, so any other position is answered with "cannot seek".
int OnSeekMultipart(void* user, curl_off_t offset, int origin) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset != 0) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    try {
        t.multipart->Rewind();
    } catch (...) {
        return CURL_SEEKFUNC_FAIL;
    }
    return CURL_SEEKFUNC_OK;
}

// Replaces every occurrence of the full URL (which may hold a query) by its trace form, and
// masks secrets.
std::string CleanCause(std::string text, const KORHttpRequest& request, const KORHttpUrl& url) {
    const std::string& raw = request.url.str();
    if (!raw.empty()) {
        for (auto at = text.find(raw); at != std::string::npos; at = text.find(raw, at + 1)) {
            text.replace(at, raw.size(), url.ForTrace());
        }
    }
    const auto query = raw.find('?');
    if (query != std::string::npos && query + 1 < raw.size()) {
        const std::string tail = raw.substr(query + 1);
        // The search resumes behind the inserted mask, so a query that also occurs inside the mask
        // text cannot be replaced again and again.
        for (auto at = text.find(tail); at != std::string::npos;
             at = text.find(tail, at + KORSecretMasker::Mask.size())) {
            text.replace(at, tail.size(), KORSecretMasker::Mask);
        }
    }
    KORSecretMasker::Apply(text);
    return text;
}

// Carries out one request and is then thrown away. Its members hold what the curl options point
// at; the lease is a local of Run, so it resets the handle while they still exist.
class Performer {
public:
    Performer(const KORHttpSettings& settings, const KORHttpRequest& request,
              KORHttpResponse& response)
        : m_settings(settings), m_request(request), m_response(response) {}

    HRESULT Run();

private:
    // Every cause passes through CleanCause before it reaches error_text, as libcurl's messages
    // may quote the URL. The HRESULT comes back unchanged, so callers can write return Fail(...).
    HRESULT Fail(HRESULT hr, std::string cause) {
        m_response.error_text = KORUnicodeString(CleanCause(std::move(cause), m_request, m_url));
        return hr;
    }
    HRESULT Configure(CURL* easy, std::string& cause);
    HRESULT Transport(CURLM* multi, CURL* easy, CURLcode& result);
    HRESULT MapResult(CURLcode result);
    // True when the request failed while being sent over a reused connection, before any byte
    // of an answer came back.
    bool DiedOnAPooledConnection(CURL* easy, CURLcode result);
    // Drops what a failed attempt left, so that the next one starts as the first did.
    void ForgetAttempt(KORCurlHandleLease& handle);

    const KORHttpSettings& m_settings;
    const KORHttpRequest& m_request;
    KORHttpResponse& m_response;
    KORHttpUrl m_url;
    Transfer m_transfer;
    KORHttpMultipartBody m_multipart;
    ListPtr m_headers;
    FilePtr m_bodyFile;
    std::string m_cookieHeader;
    // libcurl writes its detailed message here during the transfer. An empty first character means
    // it gave none, and MapResult then falls back to the general text for the code.
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};

// Sets every option for one attempt on a handle that starts at libcurl's defaults. Run calls it
// again for a second attempt, so whatever it fills in must be cleared by ForgetAttempt first.
HRESULT Performer::Configure(CURL* easy, std::string& cause) {
    const KORHttpRequest& request = m_request;
    // A value above 0 in the request wins; 0 or less means the client's setting. The total timeout
    // and the body limit follow the same rule.
    const long connectMs =
        request.connect_timeout_ms > 0 ? request.connect_timeout_ms : m_settings.connect_timeout_ms;
    const long totalMs = request.timeout_ms > 0 ? request.timeout_ms : m_settings.timeout_ms;
    m_transfer.request = &request;
    m_transfer.response = &m_response;
    m_transfer.easy = easy;
    m_transfer.bodyLimit =
        request.max_body_bytes > 0 ? request.max_body_bytes : m_settings.max_body_bytes;
    m_transfer.downloadMode = request.sink || !request.download_file.IsEmpty();
    if (!request.download_file.IsEmpty()) {
        const std::filesystem::path target(request.download_file.str());
        // For "/d/a.prt" this gives "/d/.a.prt.", twelve characters of a generated ID, then
        // ".part". Staying in the target's folder keeps the final rename within one file system,
        // and the ID keeps parallel downloads of one file apart.
        m_transfer.tempPath =
            (target.parent_path() /
             ("." + target.filename().string() + "." +
              TAVPLMCSAClientUtils::GenerateTransactionUID().SubString(0, 12).str() + ".part"))
                .string();
    }

    bool ok = true;
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_SHARE, KORCurlRuntime::Share()));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    // Without this, libcurl may use signals for timeouts during name lookup, which does not work
    // in a program with several threads.
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer));
    // To libcurl a timeout of 0 means its default or no limit at all, so 0 or a negative setting
    // is raised to 1 ms.
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(connectMs, 1L)));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(totalMs, 1L)));
    // The two options work as a pair: a transfer slower than the limit for that many seconds fails
    // as a timeout. With either at 0 the check stays off.
    if (m_settings.low_speed_limit_bytes > 0 && m_settings.low_speed_time_s > 0) {
        Setopt(ok,
               curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, m_settings.low_speed_limit_bytes));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_settings.low_speed_time_s));
    }
    if (request.no_proxy) {
        // An empty proxy disables every proxy, the environment's included.
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_PROXY, ""));
    }
    // VERIFYPEER checks the certificate chain, and the value 2 for VERIFYHOST also requires the
    // certificate to match the host name.
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!m_settings.ca_bundle.IsEmpty()) {
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_CAINFO, m_settings.ca_bundle.c_str()));
    }
    if (!m_settings.user_agent.IsEmpty()) {
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_USERAGENT, m_settings.user_agent.c_str()));
    }
    // Off by default in libcurl, so without the flag a 3xx answer is returned as it is. A sixth
    // redirect fails the transfer.
    if (request.follow_redirects) {
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    }
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_HEADERDATA, &m_transfer));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_WRITEDATA, &m_transfer));
    // libcurl starts with progress reports switched off; without this 0, OnProgress would not be
    // called.
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress));
    Setopt(ok, curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &m_transfer));
    // Stops before a body is prepared or a file is opened when a basic option was refused.
    if (!ok) {
        cause = "cannot configure the transfer";
        return E_FAIL;
    }

    // The body.
    const std::string_view method = request.method.view();
    bool hasBody = false;
    bool rawBody = false;
    if (method == "GET") {
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    } else if (method == "HEAD") {
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
    } else if (!request.parts.empty() || !request.file_parts.paths.IsEmpty()) {
        // Written as it is read: no part is copied, no file is held open but the one sent.
        const HRESULT hr = m_multipart.Prepare(request, cause);
        if (FAILED(hr)) {
            return hr;
        }
        // Besides serving the read callbacks, a set pointer tells the header code below to write
        // the multipart Content-Type.
        m_transfer.multipart = &m_multipart;
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_POST, 1L));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_READFUNCTION, OnReadMultipart));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_READDATA, &m_transfer));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, OnSeekMultipart));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_SEEKDATA, &m_transfer));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(m_multipart.GetSize())));
        hasBody = true;
    } else if (!request.body_file.IsEmpty()) {
        std::error_code ec;
        // The size becomes the Content-Length while the content is read during the transfer, so
        // the file must not change until the request is done.
        const auto size = std::filesystem::file_size(request.body_file.str(), ec);
        m_bodyFile.reset(std::fopen(request.body_file.c_str(), "rb"));
        if (ec || !m_bodyFile) {
            cause = "the request body file cannot be read";
            return E_INVALIDARG;
        }
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_POST, 1L));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_READFUNCTION, OnReadFile));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_READDATA, m_bodyFile.get()));
        Setopt(ok,
               curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size)));
        hasBody = true;
        rawBody = true;
    } else if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        // The explicit size lets the body contain NUL bytes and makes an empty POST send a length
        // of 0. libcurl does not copy the data behind POSTFIELDS, so request.body must stay
        // untouched during the transfer.
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(request.body.size())));
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()));
        hasBody = true;
        rawBody = true;
    }
    // Changes only the method word on the request line. A PUT with a body is sent by the POST
    // machinery under the name PUT; a DELETE without one uses the GET machinery. A POST with a
    // body already has the right word.
    if (method != "GET" && method != "HEAD" && (method != "POST" || !hasBody)) {
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }

    // The header fields.
    auto append = [this, &ok](const std::string& line) {
        // Appending to a list keeps its head; a failed append leaves the list as it was.
        curl_slist* head = curl_slist_append(m_headers.get(), line.c_str());
        if (!head) {
            ok = false;
        } else if (!m_headers) {
            m_headers.reset(head);
        }
    };
    std::string userCookies;
    for (const auto& [name, value] : request.headers) {
        if (m_transfer.multipart && KORHttpHeaders::NameEquals(name, "Content-Type")) {
            continue; // the body's own, with its boundary
        }
        // With use_cookies, the caller's Cookie fields are collected and joined to the stored
        // ones, so that a single Cookie field goes out. Without it they are sent like any other
        // field.
        if (KORHttpHeaders::NameEquals(name, "Cookie") && request.use_cookies) {
            userCookies = userCookies.empty() ? value.str() : userCookies + "; " + value.str();
            continue;
        }
        // "Name;" sends a field with an empty value; "Name:" would remove it.
        append(value.IsEmpty() ? name.str() + ";" : name.str() + ": " + value.str());
    }
    // libcurl would label a POST body as a web form by itself. A Content-Type among the headers
    // wins over content_type, and with neither the body goes out as plain bytes.
    if (rawBody && !request.headers.Contains("Content-Type")) {
        append("Content-Type: " + (request.content_type.IsEmpty()
                                       ? std::string("application/octet-stream")
                                       : request.content_type.str()));
    }
    if (m_transfer.multipart) {
        append("Content-Type: " + m_multipart.GetContentType());
    }
    if (hasBody && !request.headers.Contains("Expect")) {
        // No "Expect: 100-continue" round trip before the body.
        append("Expect:");
    }
    if (request.use_cookies) {
        // Stored cookies come first, then the caller's: "a=1" from the store and "b=2" from the
        // request give "a=1; b=2".
        m_cookieHeader =
            KORSysSetCookie::HeaderFor(m_url.Host(), m_url.Path(), m_url.IsSecure()).str();
        if (!userCookies.empty()) {
            m_cookieHeader =
                m_cookieHeader.empty() ? userCookies : m_cookieHeader + "; " + userCookies;
        }
        if (!m_cookieHeader.empty()) {
            // Validate saw only the caller's part; the stored cookies are checked here for the
            // first time.
            if (!KORHttpHeaders::IsValidValue(m_cookieHeader)) {
                cause = "invalid cookie";
                return E_INVALIDARG;
            }
            append("Cookie: " + m_cookieHeader);
        }
    }
    if (m_headers) {
        // libcurl keeps the pointer and does not copy the list, so m_headers must live until the
        // handle is reset.
        Setopt(ok, curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers.get()));
    }
    if (!ok) {
        cause = "cannot configure the transfer";
        return E_FAIL;
    }
    return S_OK;
}

// Drives the transfer to its end on the calling thread. A failed HRESULT means the multi handle
// itself failed and error_text is already set; otherwise S_OK comes back and result holds
// libcurl's verdict, which MapResult translates.
HRESULT Performer::Transport(CURLM* multi, CURL* easy, CURLcode& result) {
    MultiAttachment attachment(multi, easy);
    if (!attachment.IsAttached()) {
        return Fail(E_FAIL, "cannot start the transfer");
    }
    result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        CURLMcode code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK) {
            return Fail(E_FAIL, std::string("transfer failed: ") + curl_multi_strerror(code));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        // Leaves before the cancel check, so a transfer that has just finished is not turned into
        // a cancelled one.
        if (done || running == 0) {
            break;
        }
        // Checked here as well as in the progress callback, so a peer that sends nothing
        // cannot delay the stop.
        if (m_request.cancel) {
            bool stop = false;
            // Caught here so the answer names the failing check; from Perform it would come back
            // only as an unexpected failure.
            try {
                stop = m_request.cancel();
            } catch (...) {
                return Fail(E_FAIL, "the cancel check failed");
            }
            if (stop) {
                m_transfer.cancelled = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        // Sleeps until a socket is ready, but no longer than kPollMs, so a silent server delays a
        // cancel by about 50 ms.
        code = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        if (code != CURLM_OK) {
            return Fail(E_FAIL, std::string("transfer failed: ") + curl_multi_strerror(code));
        }
    }
    return S_OK;
}

bool Performer::DiedOnAPooledConnection(CURL* easy, CURLcode result) {
    // A send error alone is not enough: a stop by a callback, a file already begun or any body
    // byte rules out a second attempt.
    if (result != CURLE_SEND_ERROR || m_transfer.cancelled || !m_transfer.abortText.empty() ||
        m_transfer.fileCreated || m_response.bytes_received != 0) {
        return false;
    }
    long connects = -1;
    long headerBytes = -1;
    // Zero new connections means the request went out on a reused one; a send error on a new
    // connection is a real failure. Any header byte shows that the server had begun to answer.
    // Both values start at -1 and must really be read.
    if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes) != CURLE_OK || connects != 0 ||
        headerBytes != 0) {
        return false;
    }
    return true;
}

void Performer::ForgetAttempt(KORCurlHandleLease& handle) {
    // The handle's options go first: they still point at the body and the header list.
    handle.Reset();
    // Configure builds all of this again: the multipart body starts at its first byte, the body
    // file is reopened and the cookies are read anew. Clearing m_transfer also drops the old
    // temporary name.
    m_multipart = KORHttpMultipartBody();
    m_headers.reset();
    m_bodyFile.reset();
    m_cookieHeader.clear();
    m_errorBuffer[0] = '\0';
    m_transfer = Transfer();
    m_response.Reset();
}

// The order matters, because a stop by the caller and a failing callback both reach libcurl as an
// aborted transfer. The flags set by the callbacks are therefore read before the code itself is
// interpreted.
HRESULT Performer::MapResult(CURLcode result) {
    if (result == CURLE_OK) {
        return S_OK;
    }
    if (m_transfer.cancelled) {
        return Fail(E_PLMCSA_CANCELLED, "the transfer was cancelled");
    }
    if (!m_transfer.abortText.empty()) {
        return Fail(E_FAIL, m_transfer.abortText);
    }
    std::string text =
        m_errorBuffer[0] ? std::string(m_errorBuffer) : std::string(curl_easy_strerror(result));
    if (result == CURLE_OPERATION_TIMEDOUT) {
        return Fail(E_PLMCSA_TIMEOUT, "timeout: " + text);
    }
    return Fail(E_FAIL, text);
}

// Takes the request through all its steps. Failures before the transfer return at once; from the
// transfer on, control runs to the end so that status, elapsed time and the temporary file are
// always settled.
HRESULT Performer::Run() {
    std::string cause;
    HRESULT hr = Validate(m_request, m_url, cause);
    if (FAILED(hr)) {
        return Fail(hr, cause);
    }
    hr = KORHttpClient::GlobalInit();
    if (FAILED(hr)) {
        return Fail(hr, "the HTTP library could not be initialised");
    }
    // Started before the first attempt, so elapsed_ms covers both attempts when the request is
    // sent twice.
    const auto started = std::chrono::steady_clock::now();
    // A handle of the pool, with the connections earlier requests left open. It goes back
    // when this function ends: reset while the body and header list it points at still live.
    KORCurlHandleLease handle(m_url.Origin() + (m_request.no_proxy ? " direct" : ""));
    if (!handle.IsValid()) {
        return Fail(E_OUTOFMEMORY, "out of memory");
    }
    CURL* easy = handle.Easy();
    CURLcode result = CURLE_OK;
    // A pooled connection that the server closed while it was idle fails as soon as the
    // request is written to it. The server cannot have acted on a request it never read whole,
    // so that one case is sent once more on a new connection; every other failure is final.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            ForgetAttempt(handle);
        }
        hr = Configure(easy, cause);
        if (FAILED(hr)) {
            return Fail(hr, cause);
        }
        // Other connections in the handle's cache may have been closed by the server as well, so
        // the second attempt must not pick one of them.
        if (attempt > 0 && curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L) != CURLE_OK) {
            return Fail(E_FAIL, "cannot configure the transfer");
        }
        result = CURLE_OK;
        hr = Transport(handle.Multi(), easy, result);
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        // Counted for each attempt: a request sent twice adds two transfers to the statistics.
        KORCurlRuntime::CountTransfer(connects);
        if (FAILED(hr) || !DiedOnAPooledConnection(easy, result)) {
            break;
        }
    }
    if (FAILED(hr) || result != CURLE_OK) {
        // Whatever connection the failure left is not trusted with another request.
        handle.Discard();
    }
    // Skipped when Transport failed, since it has already written error_text and result says
    // nothing then.
    if (SUCCEEDED(hr)) {
        hr = MapResult(result);
    }
    // Stays 0 when no answer arrived. A status of 400 or more does not change hr; the caller has
    // to look at response.status.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    m_response.status = status;
    m_response.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();

    // The download file: replaced by the complete body on success; untouched, and no
    // temporary file left, on failure or a failed answer.
    if (!m_request.download_file.IsEmpty()) {
        if (m_transfer.file) {
            // Closed before the rename, because fclose writes the last buffered bytes and can
            // still fail. release() hands over the pointer so the file is not closed twice, and an
            // earlier failure keeps its own cause.
            const bool closed = std::fclose(m_transfer.file.release()) == 0;
            if (!closed && SUCCEEDED(hr)) {
                hr = Fail(E_FAIL, "cannot write the download file");
            }
        }
        std::error_code ec;
        // OnBody does not run for an empty body, so a successful answer of 0 bytes gets its file
        // here and still replaces the target.
        if (SUCCEEDED(hr) && status < 400 && !m_transfer.fileCreated) {
            FilePtr empty(std::fopen(m_transfer.tempPath.c_str(), "wbx"));
            if (!empty || std::fclose(empty.release()) != 0) {
                hr = Fail(E_FAIL, "cannot create the download file");
            } else {
                m_transfer.fileCreated = true;
            }
        }
        if (SUCCEEDED(hr) && status < 400) {
            std::filesystem::rename(m_transfer.tempPath, m_request.download_file.str(), ec);
            if (ec) {
                hr = Fail(E_FAIL, "cannot move the download file into place");
            }
        }
        // Also reached when the rename above failed. The result of remove is ignored, so a
        // leftover cannot hide the real failure.
        if ((FAILED(hr) || status >= 400) && m_transfer.fileCreated) {
            std::filesystem::remove(m_transfer.tempPath, ec);
        }
    }
    return hr;
}

} // namespace

// Copies the defaults as they are now; a later SetDefaultSettings affects only clients built after
// it.
KORHttpClient::KORHttpClient() : m_settings(GetDefaultSettings()) {}

KORHttpClient::KORHttpClient(const KORHttpSettings& settings) : m_settings(settings) {}

void KORHttpClient::SetDefaultSettings(const KORHttpSettings& settings) {
    std::lock_guard guard(DefaultsLock());
    Defaults() = settings;
}

KORHttpSettings KORHttpClient::GetDefaultSettings() {
    std::lock_guard guard(DefaultsLock());
    return Defaults();
}

HRESULT KORHttpClient::GlobalInit() {
    return KORCurlRuntime::Init();
}

KORHttpStatistics KORHttpClient::GetStatistics() {
    return KORCurlRuntime::Statistics();
}

void KORHttpClient::CloseIdleConnections() {
    // Asking for the pool initialises libcurl if nothing has done so yet; after a failed
    // initialisation there is no pool and nothing to close.
    if (KORCurlHandlePool* pool = KORCurlRuntime::Pool()) {
        pool->CloseIdle();
    }
}

// The outer boundary of a request: no exception leaves it, and each becomes an HRESULT with a
// text. The response is cleared first, so nothing from an earlier request remains in a reused
// object.
HRESULT KORHttpClient::Perform(const KORHttpRequest& request,
                               KORHttpResponse& response) const noexcept {
    try {
        response.Reset();
        TAVPLMCSAClientTraceStep step(g_traceDetails, "KORHttpClient::Perform");
        KORHttpUrl url;
        // Parsed here for the trace only, before Run validates. A bad URL or method is replaced by
        // a fixed word, so unchecked text does not reach the trace lines.
        const std::string where =
            SUCCEEDED(url.Parse(request.url.view())) ? url.ForTrace() : std::string("(bad URL)");
        const std::string method =
            IsMethodToken(request.method.view()) ? request.method.str() : std::string("(bad)");
        step.Trace("%s %s", method.c_str(), where.c_str());

        Performer performer(m_settings, request, response);
        const HRESULT hr = performer.Run();
        // An answer of 404 or 500 takes this branch too, as the exchange itself worked; the status
        // in the line shows it.
        if (SUCCEEDED(hr)) {
            g_trace.Trace("HTTP %s %s -> %ld (%lld ms)", method.c_str(), where.c_str(),
                          response.status, static_cast<long long>(response.elapsed_ms));
        } else {
            g_trace.Trace("HTTP %s %s failed (0x%08X) after %lld ms: %s", method.c_str(),
                          where.c_str(), static_cast<unsigned>(hr),
                          static_cast<long long>(response.elapsed_ms), response.error_text.c_str());
        }
        g_tracePCS.Trace("HTTP %s %s status=%ld elapsed_ms=%lld received=%lld", method.c_str(),
                         where.c_str(), response.status,
                         static_cast<long long>(response.elapsed_ms),
                         static_cast<long long>(response.bytes_received));
        return step.Return(hr);
    } catch (const std::bad_alloc&) {
        response.error_text = "out of memory";
        return E_OUTOFMEMORY;
    } catch (...) {
        response.error_text = "unexpected failure in the HTTP client";
        return E_FAIL;
    }
}

// Perform does not throw, so the catch can only be reached while the request is being filled.
HRESULT KORHttpClient::Get(const KORUnicodeString& url, KORHttpResponse& response,
                           const KORHttpHeaders& headers) const noexcept {
    try {
        KORHttpRequest request;
        request.method = "GET";
        request.url = url;
        request.headers = headers;
        return Perform(request, response);
    } catch (...) {
        response.error_text = "out of memory";
        return E_OUTOFMEMORY;
    }
}

// The parts are copied into the request. With an empty list no multipart body is built: an empty
// POST goes out, labelled application/octet-stream.
HRESULT KORHttpClient::Post(const KORUnicodeString& url, const std::vector<KORHttpFormPart>& parts,
                            KORHttpResponse& response,
                            const KORHttpHeaders& headers) const noexcept {
    try {
        KORHttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = headers;
        request.parts = parts;
        return Perform(request, response);
    } catch (...) {
        response.error_text = "out of memory";
        return E_OUTOFMEMORY;
    }
}

// The body is copied, so a large one is held twice until the call returns. An empty contentType
// becomes application/octet-stream unless the headers name a type.
HRESULT KORHttpClient::PostBody(const KORUnicodeString& url, const std::string& body,
                                const KORUnicodeString& contentType, KORHttpResponse& response,
                                const KORHttpHeaders& headers) const noexcept {
    try {
        KORHttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = headers;
        request.body = body;
        request.content_type = contentType;
        return Perform(request, response);
    } catch (...) {
        response.error_text = "out of memory";
        return E_OUTOFMEMORY;
    }
}
