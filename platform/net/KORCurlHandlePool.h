// The process's connection pool: idle KORCurlHandles with the connections they keep open.
// A request takes a handle, runs on it and gives it back, so the next request to the same
// server, on whatever thread, finds the connection open. Each handle, and so each of its
// connections, is used by one request at a time: libcurl does not support sharing one
// connection cache between threads that run at the same time, so none is shared. Cookies and
// credentials never live in a handle (the request resets it when it ends).
//
// Thread-safe. Internal to the net library.
#pragma once

#include "net/KORCurlHandle.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class KORCurlHandlePool {
public:
    // Idle handles kept; past it the longest idle one is closed with its connections.
    static constexpr std::size_t kMaxIdle = 16;

    KORCurlHandlePool() = default;
    ~KORCurlHandlePool() { Close(); }
    KORCurlHandlePool(const KORCurlHandlePool&) = delete;
    KORCurlHandlePool& operator=(const KORCurlHandlePool&) = delete;

    // A handle for a request to origin ("http://host:port"): the idle handle that served
    // origin last, else the handle idle for the shortest time, else a new one. Null when the
    // pool is closed or libcurl has no memory.
    std::unique_ptr<KORCurlHandle> Take(const std::string& origin);
    // Ends a request taken with Take. keep: the handle was reset and its connections are fit
    // for another request; otherwise (and once the pool is closed) it is closed with them.
    void Give(std::unique_ptr<KORCurlHandle> handle, std::string origin, bool keep);
    // Closes every idle handle and its connections; handles in use go on and come back.
    void CloseIdle();
    // As CloseIdle; from now on Take gives none and Give closes what it is given.
    void Close();

    std::size_t IdleCount() const;
    // Handles taken and not given back yet.
    std::size_t InUseCount() const;

private:
    mutable std::mutex m_lock;
    // Longest idle first.
    std::vector<std::pair<std::string, std::unique_ptr<KORCurlHandle>>> m_idle;
    std::size_t m_inUse = 0;
    bool m_closed = false;
};
