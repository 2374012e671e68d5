#pragma once

#include "Counters.h"

#include <httplib.h>

#include <cstddef>
#include <functional>

// The HTTP server's thread pool, counting the connections it is given: the server enqueues
// one task per accepted connection, which serves every request of that connection.
class CountingTaskQueue : public httplib::TaskQueue {
public:
    CountingTaskQueue(std::size_t threads, Counters& counters)
        : pool_(threads), counters_(counters) {}

    void enqueue(std::function<void()> fn) override {
        counters_.countConnection();
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    Counters& counters_;
};
