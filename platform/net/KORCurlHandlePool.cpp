/*
 * Lends out idle curl handles and takes them back, with one mutex guarding the idle list, the
 * in-use count and the closed flag. Each handle obtained from Take must come back through Give, or
 * the count stays too high. Handles are created and destroyed outside the lock, because closing
 * connections can take time.
 */
#include "net/KORCurlHandlePool.h"

#include <algorithm>

std::unique_ptr<KORCurlHandle> KORCurlHandlePool::Take(const std::string& origin) {
    {
        std::lock_guard guard(m_lock);
        if (m_closed) {
            return nullptr;
        }
        if (!m_idle.empty()) {
            // Searches from the newest end. With idle origins A, B, a request to A finds index 0:
            // base() of a reverse iterator points one element further, so next() comes first. A
            // request to C finds none and takes B, the last.
            auto found = std::find_if(m_idle.rbegin(), m_idle.rend(),
                                      [&origin](const auto& idle) { return idle.first == origin; });
            auto at = found == m_idle.rend() ? m_idle.end() - 1 : std::next(found).base();
            std::unique_ptr<KORCurlHandle> handle = std::move(at->second);
            m_idle.erase(at);
            ++m_inUse;
            return handle;
        }
        ++m_inUse;
    }
    // Created outside the lock; counted as in use already, so Close cannot miss it.
    std::unique_ptr<KORCurlHandle> handle = KORCurlHandle::Create();
    if (!handle) {
        std::lock_guard guard(m_lock);
        --m_inUse;
    }
    return handle;
}

void KORCurlHandlePool::Give(std::unique_ptr<KORCurlHandle> handle, std::string origin, bool keep) {
    if (!handle) {
        return;
    }
    std::unique_ptr<KORCurlHandle> closing;
    {
        std::lock_guard guard(m_lock);
        --m_inUse;
        if (!keep || m_closed) {
            closing = std::move(handle);
        } else {
            // The newest goes to the back, so the front is the longest idle; a 17th handle pushes
            // that one out.
            m_idle.emplace_back(std::move(origin), std::move(handle));
            if (m_idle.size() > kMaxIdle) {
                closing = std::move(m_idle.front().second);
                m_idle.erase(m_idle.begin());
            }
        }
    }
    // Closing a handle closes its connections: outside the lock.
}

void KORCurlHandlePool::CloseIdle() {
    std::vector<std::pair<std::string, std::unique_ptr<KORCurlHandle>>> closing;
    {
        std::lock_guard guard(m_lock);
        closing.swap(m_idle);
    }
}

void KORCurlHandlePool::Close() {
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
    }
    CloseIdle();
}

std::size_t KORCurlHandlePool::IdleCount() const {
    std::lock_guard guard(m_lock);
    return m_idle.size();
}

std::size_t KORCurlHandlePool::InUseCount() const {
    std::lock_guard guard(m_lock);
    return m_inUse;
}
