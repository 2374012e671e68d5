#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Waits for SIGINT or SIGTERM on a thread of its own and then calls `onSignal` until the
// watcher is destroyed. blockSignals() must run before any other thread starts so that the
// signals reach only this watcher.
class ShutdownWatcher {
public:
    static void blockSignals();

    explicit ShutdownWatcher(std::function<void()> onSignal);
    ~ShutdownWatcher();
    ShutdownWatcher(const ShutdownWatcher&) = delete;
    ShutdownWatcher& operator=(const ShutdownWatcher&) = delete;

private:
    void watch();

    std::function<void()> onSignal_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};
