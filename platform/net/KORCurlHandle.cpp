/*
 * Builds the pair of libcurl handles for one pooled slot; nothing half built leaves Create, since
 * either handle missing or a refused option gives null.
 */
#include "net/KORCurlHandle.h"

std::unique_ptr<KORCurlHandle> KORCurlHandle::Create() {
    EasyPtr easy(curl_easy_init(), &curl_easy_cleanup);
    MultiPtr multi(curl_multi_init(), &curl_multi_cleanup);
    if (!easy || !multi ||
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kMaxConnections) != CURLM_OK) {
        return nullptr;
    }
    return std::unique_ptr<KORCurlHandle>(new KORCurlHandle(std::move(easy), std::move(multi)));
}

void KORCurlHandle::Reset() {
    curl_easy_reset(m_easy.get());
}
