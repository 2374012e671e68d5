// One libcurl transfer handle and the multi handle it runs in, kept together across requests.
// The multi handle holds the connection cache, so a connection a request opened stays open for
// the next request made with this object; both handles join the process's share of resolved
// names and TLS sessions. Like every libcurl handle it is used by one thread at a time: the
// pool (KORCurlHandlePool) hands it from one request to the next, whatever their threads.
// Internal to the net library.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <utility>

class KORCurlHandle {
public:
    // Idle connections one handle keeps open (to as many servers).
    static constexpr long kMaxConnections = 4;

    // Null when libcurl cannot create the handles.
    static std::unique_ptr<KORCurlHandle> Create();
    ~KORCurlHandle() = default;
    KORCurlHandle(const KORCurlHandle&) = delete;
    KORCurlHandle& operator=(const KORCurlHandle&) = delete;

    CURL* Easy() const { return m_easy.get(); }
    CURLM* Multi() const { return m_multi.get(); }

    // Every option back to libcurl's default, so nothing a request set (URL, header fields,
    // cookies, body, callbacks and the pointers they hold) reaches the next one. The open
    // connections and the caches stay. Call it while what the options point at still lives.
    void Reset();

private:
    using EasyPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    using MultiPtr = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

    KORCurlHandle(EasyPtr easy, MultiPtr multi)
        : m_easy(std::move(easy)), m_multi(std::move(multi)) {}

    // Declared first, so destroyed last: the multi handle's cleanup closes the cached
    // connections first (every transfer leaves the multi handle when it ends).
    EasyPtr m_easy;
    MultiPtr m_multi;
};
