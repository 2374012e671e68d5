// A thread owned by RAII: Start runs Begin on a new thread; Stop asks it to end and wakes any
// wait it is in; the destructor stops and joins. Nothing is ever killed.
#pragma once

#include "core/KORUnicodeString.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class KORThreads {
public:
    explicit KORThreads(KORUnicodeString name) : m_name(std::move(name)) {}
    virtual ~KORThreads();
    KORThreads(const KORThreads&) = delete;
    KORThreads& operator=(const KORThreads&) = delete;

    bool Start();
    // Sets the stop flag and wakes the thread; does not wait.
    void Stop();
    // Waits for the thread to end.
    void Join();
    bool IsRunning() const { return m_running.load(); }
    bool IsStopRequested() const { return m_stop.load(); }
    const KORUnicodeString& GetName() const { return m_name; }

protected:
    // The thread's body; its result is kept for GetStatus.
    virtual int Begin() = 0;
    // Waits up to the duration or until Stop; true when stopped.
    bool WaitFor(std::chrono::milliseconds duration);

public:
    int GetStatus() const { return m_status.load(); }

private:
    KORUnicodeString m_name;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_status{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
};
