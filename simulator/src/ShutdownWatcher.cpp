/*
 * Turns SIGINT and SIGTERM into calls of a callback by collecting the blocked signals on a thread,
 * so the callback runs as ordinary code and not inside a signal handler.
 */
#include "ShutdownWatcher.h"

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

sigset_t shutdownSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

// Threads inherit the mask of the thread that starts them. Ignoring SIGPIPE makes a write to a
// closed connection return an error instead of ending the process.
void ShutdownWatcher::blockSignals() {
    const sigset_t set = shutdownSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// `thread_` is declared last, so the other members are ready before watch() uses them.
ShutdownWatcher::ShutdownWatcher(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)), thread_([this] { watch(); }) {}

ShutdownWatcher::~ShutdownWatcher() {
    done_ = true;
    thread_.join();
}

void ShutdownWatcher::watch() {
    const sigset_t set = shutdownSignals();
    bool signalled = false;
    while (!done_) {
        // The 200 ms limit bounds how long a set `done_` goes unnoticed and spaces out the
        // repeated calls.
        timespec wait{0, 200 * 1000 * 1000};
        if (sigtimedwait(&set, nullptr, &wait) > 0) {
            signalled = true;
        }
        // Repeated until the server is gone: a stop that comes before the server runs is lost.
        if (signalled) {
            onSignal_();
        }
    }
}
