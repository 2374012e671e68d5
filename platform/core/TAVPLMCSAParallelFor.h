// Work over many items on a few threads: the passes over the objects of a request.
//
// Contract:
// - Run calls work(i, state) exactly once for every i below count, on up to `threads`
//   threads, the caller's thread among them. Each thread takes `chunk` consecutive items at a
//   time and has a State of its own (made on that thread), so that what a thread keeps between
//   items (open folders, buffers) needs no lock. Run returns when every item is done.
// - When no thread can be started, the threads that were and the caller's do all the work.
// - work must not throw; items of different threads run at the same time, so work reads
//   shared state only and writes only what belongs to its item.
// - ThreadsFor(items, perThread, most): one thread per perThread items (at least one), at
//   most `most` and the cores there are.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

class TAVPLMCSAParallelFor {
public:
    static std::size_t ThreadsFor(std::size_t items, std::size_t perThread, std::size_t most) {
        const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
        return std::min<std::size_t>(
            {most, hardware, items / std::max<std::size_t>(1, perThread) + 1});
    }

    template <class State, class Work>
    static void Run(std::size_t count, std::size_t threads, std::size_t chunk, Work work) {
        chunk = std::max<std::size_t>(1, chunk);
        std::atomic<std::size_t> next{0};
        auto run = [&] {
            State state;
            for (std::size_t from = next.fetch_add(chunk); from < count;
                 from = next.fetch_add(chunk)) {
                const std::size_t to = std::min(count, from + chunk);
                for (std::size_t i = from; i < to; ++i) {
                    work(i, state);
                }
            }
        };
        threads = std::min(threads, count);
        std::vector<std::thread> started;
        try {
            for (std::size_t t = 1; t < threads; ++t) {
                started.emplace_back(run);
            }
        } catch (...) {
            // Fewer threads: the ones started and this one do the work.
        }
        run();
        for (auto& thread : started) {
            thread.join();
        }
    }
};
