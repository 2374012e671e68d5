#include "core/KORThreads.h"

KORThreads::~KORThreads() {
    // A derived class must stop and join in its own destructor, while its members live; this
    // is the last line of defence.
    Stop();
    Join();
}

bool KORThreads::Start() {
    if (m_thread.joinable()) {
        return false;
    }
    m_running = true;
    try {
        m_thread = std::thread([this] {
            m_status = Begin();
            m_running = false;
        });
    } catch (...) {
        m_running = false;
        return false;
    }
    return true;
}

void KORThreads::Stop() {
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
}

void KORThreads::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool KORThreads::WaitFor(std::chrono::milliseconds duration) {
    std::unique_lock guard(m_lock);
    return m_wake.wait_for(guard, duration, [this] { return m_stop.load(); });
}
