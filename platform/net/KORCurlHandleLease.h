// One request's hold on a handle of the process's pool (KORCurlRuntime::Pool). The handle goes
// back when the lease ends: reset, so no option of this request reaches the next, and kept
// with its connections unless Discard was called. Internal to the net library.
#pragma once

#include "net/KORCurlHandle.h"

#include <memory>
#include <string>

class KORCurlHandlePool;

class KORCurlHandleLease {
public:
    // Takes a handle for a request to origin; IsValid() is false when none can be had (libcurl
    // not initialised, out of memory, or the process is ending).
    explicit KORCurlHandleLease(std::string origin);
    ~KORCurlHandleLease();
    KORCurlHandleLease(const KORCurlHandleLease&) = delete;
    KORCurlHandleLease& operator=(const KORCurlHandleLease&) = delete;

    bool IsValid() const { return m_handle != nullptr; }
    CURL* Easy() const { return m_handle->Easy(); }
    CURLM* Multi() const { return m_handle->Multi(); }
    // Every option back to its default, for another attempt of the same request.
    void Reset() { m_handle->Reset(); }
    // The handle is closed with its connections when the lease ends, instead of going back.
    void Discard() { m_keep = false; }

private:
    KORCurlHandlePool* m_pool = nullptr;
    std::string m_origin;
    std::unique_ptr<KORCurlHandle> m_handle;
    bool m_keep = true;
};
