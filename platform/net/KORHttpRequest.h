// One HTTP request for KORHttpClient::Perform. At most one body source: multipart parts, a raw
// body in memory, or a raw body streamed from a file.
#pragma once

#include "core/KORStringList.h"
#include "core/KORUnicodeString.h"
#include "net/KORHttpFormPart.h"
#include "net/KORHttpHeaders.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct KORHttpRequest {
    // Returns true to stop the transfer (the request then ends with E_PLMCSA_CANCELLED).
    using CancelCheck = std::function<bool()>;
    // Bytes sent plus bytes received so far, and their expected total (0 while unknown).
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;
    // Receives the answer body piece by piece; returns false to stop the transfer.
    using BodySink = std::function<bool(std::string_view data)>;

    // GET, HEAD, POST, PUT, DELETE, PATCH or any other token.
    KORUnicodeString method = "GET";
    // http:// or https:// only.
    KORUnicodeString url;
    KORHttpHeaders headers;

    // Non-empty: a multipart/form-data body of these parts, in this order.
    std::vector<KORHttpFormPart> parts;
    // Many file parts after `parts`, held as lists instead of one part each: a part per path,
    // all under one name and content type (empty: guessed from each file name), each with the
    // filename of the same index (empty or missing: the path's base name). Each file is
    // opened when its turn comes and read in pieces. sizes, when given (one per path), are the
    // bytes each file is sent with (else each file is measured when the request starts); a
    // file found shorter ends the request with a failure, a longer one is sent cut.
    struct FileParts {
        KORUnicodeString name;
        KORUnicodeString content_type;
        KORStringList paths;
        KORStringList filenames;
        std::vector<std::int64_t> sizes;
    };
    FileParts file_parts;
    // A raw body, sent with content_type (default application/octet-stream).
    std::string body;
    // A raw body streamed from this file.
    KORUnicodeString body_file;
    KORUnicodeString content_type;

    // Send the matching cookies of the process-wide store and store the answer's cookies.
    bool use_cookies = true;
    // Never through a proxy, whatever the proxy variables (http_proxy, ALL_PROXY...) say: for
    // traffic to this machine's own services.
    bool no_proxy = false;
    // Follow redirections (up to five, http and https only). Cookies go with the first hop only.
    bool follow_redirects = false;

    // Zero: the client's settings.
    long connect_timeout_ms = 0;
    long timeout_ms = 0;
    std::size_t max_body_bytes = 0;

    // Where the body of an answer with status below 400 goes; by default into the response's
    // body (bounded by max_body_bytes). With a sink or a download file, the body of an answer
    // with status 400 or more still goes to the response's body (its first 64 KiB), so the
    // caller can read the cause, and the file is not created.
    BodySink sink;
    // The body goes to a new temporary file beside this one (".{name}.{uid}.part"), which
    // replaces it only when the whole answer arrived; after a failure the temporary file is
    // gone and an older file of this name is untouched. The folder must exist.
    KORUnicodeString download_file;

    // Both are called on the thread that runs Perform, several times a second.
    CancelCheck cancel;
    Progress progress;
};
