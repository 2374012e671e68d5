/*
 * Owns the state libcurl needs once per process and takes it down in a fixed order at exit. Each
 * entry that needs libcurl goes through Init, which runs InitOnce a single time and keeps its
 * result, a failure included. The share handle calls back into LockShare and UnlockShare, which
 * use the mutexes of the same Runtime object. The two counters are independent atomics and work
 * even without a successful Init.
 */
#include "net/KORCurlRuntime.h"

#include "net/KORCurlHandlePool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace {

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

struct Runtime {
    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime() {
        if (!globalInit) {
            return;
        }
        pool.Close();
        if (pool.InUseCount() > 0) {
            // A thread is still in a request as the process ends: its handle still uses the
            // share and libcurl. Leave them to the operating system.
            static_cast<void>(share.release());
            return;
        }
        // Released by hand, because members are destroyed after this body ends, which would be
        // after curl_global_cleanup.
        share.reset();
        curl_global_cleanup();
    }

    // Declared before the share handle: the handle's cleanup still takes these locks.
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::unique_ptr<CURLSH, ShareDeleter> share;
    // Declared after the share: closed before it, since its handles have joined it.
    KORCurlHandlePool pool;
    // Set as soon as curl_global_init succeeds, so the cleanup also runs when creating the share
    // fails later.
    bool globalInit = false;
    HRESULT result = E_FAIL;
    std::atomic<std::int64_t> transfers{0};
    std::atomic<std::int64_t> connects{0};
};

Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}

// One mutex per kind of data, so a name lookup does not wait for a TLS session. The access mode is
// ignored: readers exclude each other too.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    auto* runtime = static_cast<Runtime*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        runtime->locks[data].lock();
    }
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
    auto* runtime = static_cast<Runtime*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        runtime->locks[data].unlock();
    }
}

void InitOnce(Runtime& runtime) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        runtime.result = E_FAIL;
        return;
    }
    runtime.globalInit = true;
    runtime.share.reset(curl_share_init());
    CURLSH* share = runtime.share.get();
    if (!share) {
        runtime.result = E_OUTOFMEMORY;
        return;
    }
    bool ok = curl_share_setopt(share, CURLSHOPT_USERDATA, &runtime) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    // TLS session reuse is a bonus; a libcurl without it still works.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (!ok) {
        runtime.share.reset();
        runtime.result = E_FAIL;
        return;
    }
    runtime.result = S_OK;
}

} // namespace

HRESULT KORCurlRuntime::Init() {
    static std::once_flag once;
    Runtime& runtime = TheRuntime();
    // call_once makes late callers wait for the first one, so the result read below is complete.
    std::call_once(once, [&runtime] { InitOnce(runtime); });
    return runtime.result;
}

CURLSH* KORCurlRuntime::Share() {
    if (FAILED(Init())) {
        return nullptr;
    }
    return TheRuntime().share.get();
}

KORCurlHandlePool* KORCurlRuntime::Pool() {
    if (FAILED(Init())) {
        return nullptr;
    }
    return &TheRuntime().pool;
}

void KORCurlRuntime::CountTransfer(long connects) {
    Runtime& runtime = TheRuntime();
    runtime.transfers.fetch_add(1, std::memory_order_relaxed);
    // A negative count from libcurl adds 0, so the total cannot go down.
    runtime.connects.fetch_add(connects > 0 ? connects : 0, std::memory_order_relaxed);
}

KORHttpStatistics KORCurlRuntime::Statistics() {
    const Runtime& runtime = TheRuntime();
    KORHttpStatistics statistics;
    statistics.requests = runtime.transfers.load(std::memory_order_relaxed);
    statistics.connections = runtime.connects.load(std::memory_order_relaxed);
    return statistics;
}
