// libcurl's process-wide state: curl_global_init (once, thread-safe), the share handle of
// resolved names and TLS sessions that every request joins, and the pool of handles that keeps
// connections open between requests (KORCurlHandlePool). The connection caches stay in the
// pooled handles, never in the share: libcurl does not support one connection cache used by
// concurrent threads. At process exit the pool, the share and libcurl are cleaned up in that
// order, unless a request is still running then. Internal to the net library.
#pragma once

#include "core/KORResult.h"
#include "net/KORHttpStatistics.h"

#include <curl/curl.h>

class KORCurlHandlePool;

class KORCurlRuntime {
public:
    // S_OK once libcurl is ready; the same result on every later call.
    static HRESULT Init();
    // The share handle every transfer handle joins; null when Init failed.
    static CURLSH* Share();
    // The process's handle pool; null when Init failed.
    static KORCurlHandlePool* Pool();
    // Counts one finished transfer and the connections it opened (CURLINFO_NUM_CONNECTS).
    static void CountTransfer(long connects);
    static KORHttpStatistics Statistics();
};
