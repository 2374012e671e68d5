// libcurl's process-wide state: curl_global_init (once, thread-safe) and the share handle that
// pools connections, resolved names and TLS sessions across all requests and threads.
// Internal to the net library.
#pragma once

#include "core/KORResult.h"
#include "net/KORHttpStatistics.h"

#include <curl/curl.h>

class KORCurlRuntime {
public:
    // S_OK once libcurl is ready; the same result on every later call.
    static HRESULT Init();
    // The share handle every easy handle joins; null when Init failed.
    static CURLSH* Share();
    // Counts one finished transfer and the connections it opened (CURLINFO_NUM_CONNECTS).
    static void CountTransfer(long connects);
    static KORHttpStatistics Statistics();
};
