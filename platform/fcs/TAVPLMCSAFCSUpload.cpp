/*
 * Checks local files and sends them to the FCS in a single multipart POST, then reads the receipt
 * out of the answer. Send calls CheckFiles itself, so the sizes it works with are taken just
 * before the request. A transport failure, a status outside 2xx and a page without a receipt each
 * end it with a cause, and the answer is handed out only after these checks have passed.
 */
#include "fcs/TAVPLMCSAFCSUpload.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSAClientTrace.h"
#include "fs/TAVPLMCSAPathUtils.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

TAVPLMCSA_TRACE_CHANNELS()

HRESULT TAVPLMCSAFCSUpload::CheckFiles(const KORStringList& paths, const KORStringList& names,
                                       std::vector<std::int64_t>& sizes, KORUnicodeString& cause) {
    sizes.clear();
    if (paths.Size() != names.Size()) {
        cause = "the file list and the stored name list differ in length";
        return E_INVALIDARG;
    }
    for (std::size_t i = 0; i < paths.Size(); ++i) {
        if (!TAVPLMCSAPathUtils::IsPlainName(names[i])) {
            cause = "invalid stored file name \"" + names[i] + "\"";
            return E_INVALIDARG;
        }
        struct stat info {};
        if (paths[i].IsEmpty() || ::stat(paths[i].c_str(), &info) != 0) {
            cause = "file not found: " + paths[i];
            return E_FAIL;
        }
        // Tested before fopen, since opening a named pipe for reading would block until a writer
        // came.
        if (!S_ISREG(info.st_mode)) {
            cause = "not a regular file: " + paths[i];
            return E_FAIL;
        }
        // stat succeeds without read permission on the file, so opening it is what shows that it
        // can be read.
        std::FILE* file = std::fopen(paths[i].c_str(), "rb");
        if (!file) {
            cause = "file not readable: " + paths[i];
            return E_FAIL;
        }
        std::fclose(file);
        sizes.push_back(static_cast<std::int64_t>(info.st_size));
    }
    return S_OK;
}

HRESULT TAVPLMCSAFCSUpload::Send(const KORHttpClient& client, const KORUnicodeString& url,
                                 const KORUnicodeString& ticket, const KORStringList& paths,
                                 const KORStringList& names, const KORUnicodeString& zipPath,
                                 const std::function<bool()>& cancel,
                                 const std::function<void(std::int64_t)>& progress,
                                 KORUnicodeString& answer, TAVPLMCSAFCSReceipt& receipt,
                                 KORUnicodeString& cause) {
    answer.Clear();
    // The ticket is registered ahead of the checks and the trace below, as the receipt is before
    // the answer is handed out.
    KORSecretMasker::AddSecret(ticket.view());
    std::vector<std::int64_t> sizes;
    HRESULT hr = CheckFiles(paths, names, sizes, cause);
    if (FAILED(hr)) {
        return hr;
    }
    std::int64_t totalBytes = 0;
    for (std::int64_t size : sizes) {
        totalBytes += size;
    }
    std::int64_t sendBytes = totalBytes;
    if (!zipPath.IsEmpty()) {
        struct stat info {};
        if (::stat(zipPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            cause = "the zip of the files is missing";
            return E_FAIL;
        }
        sendBytes = static_cast<std::int64_t>(info.st_size);
    }

    KORHttpRequest request;
    request.method = "POST";
    request.url = url;
    request.use_cookies = false;
    // With redirects off, the ticket and files go to this url alone, and a 3xx answer ends as a
    // failure in the status check below.
    request.follow_redirects = false;
    request.timeout_ms = RequestTimeoutMs;
    request.max_body_bytes = MaxAnswerBytes;
    request.parts.push_back(
        KORHttpFormPart::Text("__fcs__jobTicket", ticket.str(), KORUnicodeString()));
    if (!zipPath.IsEmpty()) {
        request.parts.push_back(
            KORHttpFormPart::File("zip", zipPath, "application/zip", "files.zip"));
    } else {
        // One "file" part per file, sent from the lists themselves (they share their strings).
        request.file_parts.name = "file";
        request.file_parts.content_type = "application/octet-stream";
        request.file_parts.paths = paths;
        request.file_parts.filenames = names;
        request.file_parts.sizes = sizes;
    }
    request.cancel = cancel;
    if (progress) {
        // Bytes of the zip count as their share of the files' bytes.
        request.progress = [&progress, totalBytes, sendBytes](std::int64_t done, std::int64_t) {
            // done is cut to the payload size, so that anything sent beyond it cannot push the
            // count past the total. Files of 1000 bytes in a zip of 400: 100 bytes sent give 100 /
            // 400 * 1000 = 250. Without a zip both sizes are equal and the count passes through
            // unscaled.
            const std::int64_t sent = std::min(done, sendBytes);
            progress(sendBytes > 0 && sendBytes != totalBytes
                         ? static_cast<std::int64_t>(static_cast<double>(sent) / sendBytes *
                                                     static_cast<double>(totalBytes))
                         : std::min(sent, totalBytes));
        };
    }

    g_traceDetails.Trace(" FCS upload of %zu file(s), %lld byte(s)%s", paths.Size(),
                         static_cast<long long>(totalBytes), zipPath.IsEmpty() ? "" : ", zipped");
    KORHttpResponse response;
    hr = client.Perform(request, response);
    // Cancellation keeps its own code, because the engine tells it apart from a failure by that.
    // Other transport errors become E_FAIL, with their text in cause.
    if (hr == E_PLMCSA_CANCELLED) {
        cause = "the upload was cancelled";
        return hr;
    }
    if (FAILED(hr)) {
        cause = "the upload failed: " + (response.error_text.IsEmpty()
                                             ? KORUnicodeString("transport failure")
                                             : response.error_text);
        return E_FAIL;
    }
    if (response.status < 200 || response.status >= 300) {
        cause = "the FCS answered HTTP status " + KORUnicodeString::FromInt64(response.status);
        return E_FAIL;
    }
    // Has to come before the body is moved into answer further down.
    receipt.Parse(response.body);
    if (!receipt.HasReceipt()) {
        cause = "the FCS answer holds no receipt";
        return E_FAIL;
    }
    KORSecretMasker::AddSecret(receipt.GetReceipt().view());
    answer = KORUnicodeString(std::move(response.body));
    if (progress) {
        // Ends the count at the full total, whatever the last call from the client gave.
        progress(totalBytes);
    }
    return S_OK;
}
