/*
 * Splits a URL with libcurl's parser and keeps its scheme, host, port and path, from which Origin
 * and ForTrace build their texts. Query, fragment and user information are not copied out of the
 * handle, so they cannot appear there. The fields are meaningful only after Parse returned S_OK,
 * since a refused URL can leave some of them filled.
 */
#include "net/KORHttpUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct PartDeleter {
    void operator()(char* text) const { curl_free(text); }
};

bool GetPart(CURLU* url, CURLUPart which, std::string& out) {
    char* raw = nullptr;
    // libcurl allocates the text, so it is copied and then released with curl_free. A part that is
    // absent leaves out empty.
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || !raw) {
        out.clear();
        return false;
    }
    std::unique_ptr<char, PartDeleter> text(raw);
    out = text.get();
    return true;
}

} // namespace

HRESULT KORHttpUrl::Parse(std::string_view url) {
    m_scheme.clear();
    m_host.clear();
    m_port.clear();
    m_path.clear();
    if (url.empty()) {
        return E_INVALIDARG;
    }
    for (const char c : url) {
        // Without the cast, bytes from 0x80 up could be negative and be refused as control
        // characters. The loop also stops a NUL, at which c_str() below would cut the URL short.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ' ') {
            return E_INVALIDARG;
        }
    }
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) {
        return E_OUTOFMEMORY;
    }
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return E_INVALIDARG;
    }
    if (!GetPart(handle.get(), CURLUPART_SCHEME, m_scheme) ||
        !GetPart(handle.get(), CURLUPART_HOST, m_host)) {
        return E_INVALIDARG;
    }
    std::transform(m_scheme.begin(), m_scheme.end(), m_scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(m_host.begin(), m_host.end(), m_host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((m_scheme != "http" && m_scheme != "https") || m_host.empty()) {
        return E_INVALIDARG;
    }
    // The result is ignored because a port is optional: without one in the URL, m_port stays empty
    // and Origin adds none.
    GetPart(handle.get(), CURLUPART_PORT, m_port);
    GetPart(handle.get(), CURLUPART_PATH, m_path);
    if (m_path.empty()) {
        m_path = "/";
    }
    return S_OK;
}

std::string KORHttpUrl::ForTrace() const {
    return Origin() + m_path;
}

std::string KORHttpUrl::Origin() const {
    std::string out = m_scheme + "://" + m_host;
    if (!m_port.empty()) {
        out += ":" + m_port;
    }
    return out;
}
