/*
 * Borrows a pooled handle for one scope; without a pool or handle the lease stays invalid, and its
 * destructor then returns nothing.
 */
#include "net/KORCurlHandleLease.h"

#include "net/KORCurlHandlePool.h"
#include "net/KORCurlRuntime.h"

#include <utility>

KORCurlHandleLease::KORCurlHandleLease(std::string origin)
    : m_pool(KORCurlRuntime::Pool()), m_origin(std::move(origin)) {
    if (m_pool) {
        m_handle = m_pool->Take(m_origin);
    }
}

KORCurlHandleLease::~KORCurlHandleLease() {
    if (!m_handle) {
        return;
    }
    m_handle->Reset();
    m_pool->Give(std::move(m_handle), std::move(m_origin), m_keep);
}
