/*
 * Computes MD5 digests of files, singly through ComputeMD5 or for a list through a pool of
 * threads; both end in HashFile. The list call reduces the paths to distinct jobs, queues the
 * regular files by size and lets the workers take them through an atomic index. Once the helpers
 * are joined, it hands the digests back under the paths as given. A job is written by the one
 * worker that took it, so results need no lock; the index, the count, the stop flag and the first
 * failure are shared atomics.
 */
#include "hash/TAVPLMCSAFileHashMultiThread.h"

#include "fs/TAVPLMCSAPath.h"
#include "hash/TAVPLMCSAMD5Digest.h"
#include "hash/TAVPLMCSAReadOnlyFile.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Marks an empty path in jobOfPath, a value no real index reaches.
constexpr std::size_t NoFile = static_cast<std::size_t>(-1);

// A request is capped at MaxThreads, while 0 follows the machine up to DefaultMaxThreads.
// hardware_concurrency may return 0 when it cannot tell; clamp lifts that to 1.
unsigned PoolSize(unsigned requested) {
    if (requested != 0) {
        return std::min(requested, TAVPLMCSAFileHashMultiThread::MaxThreads);
    }
    const unsigned machine = std::thread::hardware_concurrency();
    return std::clamp(machine, 1u, TAVPLMCSAFileHashMultiThread::DefaultMaxThreads);
}

// One distinct file to hash; written by the single worker that takes it.
struct Job {
    KORUnicodeString path; // normalised
    std::int64_t size = 0;
    bool hashed = false;
    KORUnicodeString hex;
};

} // namespace

TAVPLMCSAFileHashMultiThread::TAVPLMCSAFileHashMultiThread(unsigned threads)
    : m_threads(PoolSize(threads)) {}

TAVPLMCSAFileHashMultiThread::~TAVPLMCSAFileHashMultiThread() = default;

// Reads the file to its end through the caller's buffer, which must hold BufferSize bytes. Begin
// starts the digest afresh, so one digest and one buffer serve many files in turn. size may be
// null and is written on success only.
HRESULT TAVPLMCSAFileHashMultiThread::HashFile(const KORUnicodeString& path,
                                               TAVPLMCSAMD5Digest& digest, unsigned char* buffer,
                                               const std::function<bool()>& cancel,
                                               KORUnicodeString& hex, std::int64_t* size) {
    TAVPLMCSAReadOnlyFile file;
    HRESULT hr = file.Open(path);
    if (FAILED(hr)) {
        return hr;
    }
    hr = digest.Begin();
    if (FAILED(hr)) {
        return hr;
    }
    std::int64_t total = 0;
    for (;;) {
        // Asked before each read, so a stop waits for no more than one buffer of this file.
        if (cancel && cancel()) {
            return E_PLMCSA_CANCELLED;
        }
        std::size_t got = 0;
        hr = file.Read(buffer, BufferSize, got);
        if (FAILED(hr)) {
            return hr;
        }
        if (got == 0) {
            break;
        }
        hr = digest.Update(buffer, got);
        if (FAILED(hr)) {
            return hr;
        }
        total += static_cast<std::int64_t>(got);
    }
    hr = digest.Finish(hex);
    if (FAILED(hr)) {
        return hr;
    }
    if (size != nullptr) {
        *size = total;
    }
    return S_OK;
}

HRESULT TAVPLMCSAFileHashMultiThread::ComputeMD5(const KORUnicodeString& path,
                                                 KORUnicodeString& hex, std::int64_t* size) {
    try {
        // Cleared before the first check, so an early failure leaves no former digest behind.
        hex.Clear();
        if (path.IsEmpty()) {
            return E_INVALIDARG;
        }
        TAVPLMCSAMD5Digest digest;
        if (!digest.IsValid()) {
            return E_OUTOFMEMORY;
        }
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[BufferSize]);
        if (!buffer) {
            return E_OUTOFMEMORY;
        }
        // The empty function means that this call cannot be cancelled.
        return HashFile(TAVPLMCSAPath::Normalize(path), digest, buffer.get(), {}, hex, size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TAVPLMCSAFileHashMultiThread::GetfilePathMD5HashCodeDico(const KORStringList& paths,
                                                                 KORStringDictionary& hashes) {
    hashes.Clear();
    m_lastFileCount = 0;
    try {
        // Distinct files, and for every given path the file it names.
        std::vector<Job> jobs;
        std::vector<std::size_t> jobOfPath;
        jobOfPath.reserve(paths.Size());
        std::unordered_map<std::string, std::size_t> known;
        for (const KORUnicodeString& given : paths) {
            if (given.IsEmpty()) {
                jobOfPath.push_back(NoFile);
                continue;
            }
            KORUnicodeString normalised = TAVPLMCSAPath::Normalize(given);
            // The index offered is the next free slot of jobs; emplace keeps it only for a new
            // path and otherwise returns the one already stored. "a//b" and "a/b" thus share one
            // job and are read once.
            const auto [hit, added] = known.emplace(normalised.str(), jobs.size());
            if (added) {
                jobs.push_back(Job{std::move(normalised), 0, false, {}});
            }
            jobOfPath.push_back(hit->second);
        }

        // Biggest first, so that a large file started last does not keep one worker busy
        // while the others sit idle. What cannot be stat'ed cannot be read: it is not queued.
        std::vector<std::size_t> queue;
        queue.reserve(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            struct stat info {};
            // A job left out here keeps hashed false, which later makes the answer S_FALSE.
            if (::stat(jobs[i].path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                // Serves as the sorting key only; HashFile reads to the end whatever the size was
                // at this moment.
                jobs[i].size = static_cast<std::int64_t>(info.st_size);
                queue.push_back(i);
            }
        }
        // Sizes 5, 90, 5 give the queue 1, 0, 2: equal sizes keep their order.
        std::stable_sort(queue.begin(), queue.end(), [&jobs](std::size_t a, std::size_t b) {
            return jobs[a].size > jobs[b].size;
        });

        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> opened{0};
        std::atomic<bool> stop{false};
        std::atomic<HRESULT> failure{S_OK};
        std::mutex cancelGuard;
        const auto fail = [&](HRESULT hr) {
            HRESULT none = S_OK;
            // Only the first failure replaces S_OK; later ones are dropped. It is stored before
            // stop is set, so the code is there when the others begin to leave.
            failure.compare_exchange_strong(none, hr);
            stop.store(true);
        };
        const std::function<bool()> shouldStop = [&]() {
            if (stop.load(std::memory_order_relaxed)) {
                return true;
            }
            if (!m_cancel) {
                return false;
            }
            // The workers call the callback one at a time. One that waited for the lock looks at
            // stop again, so the callback is not asked once more after it has cancelled.
            std::lock_guard<std::mutex> lock(cancelGuard);
            if (stop.load()) {
                return true;
            }
            bool cancelled = true;
            try {
                cancelled = m_cancel();
            } catch (...) {
                // A callback that cannot answer is taken as a request to stop.
            }
            if (cancelled) {
                fail(E_PLMCSA_CANCELLED);
            }
            return cancelled;
        };
        // An exception leaving a thread's function would end the process, so each one becomes a
        // code through fail.
        const auto work = [&]() noexcept {
            try {
                TAVPLMCSAMD5Digest digest;
                std::unique_ptr<unsigned char[]> buffer(
                    new (std::nothrow) unsigned char[BufferSize]);
                if (!digest.IsValid() || !buffer) {
                    fail(E_OUTOFMEMORY);
                    return;
                }
                for (;;) {
                    // Each index goes to exactly one worker; one past the end merely sends its
                    // worker home.
                    const std::size_t at = next.fetch_add(1);
                    if (at >= queue.size() || stop.load()) {
                        return;
                    }
                    Job& job = jobs[queue[at]];
                    const HRESULT hr =
                        HashFile(job.path, digest, buffer.get(), shouldStop, job.hex, nullptr);
                    // Stands before the return below, so a file cancelled halfway is counted too;
                    // the three codes named here are not.
                    if (hr != TAVPLMCSAReadOnlyFile::FileNotFound && hr != E_INVALIDARG &&
                        hr != E_ACCESSDENIED) {
                        opened.fetch_add(1);
                    }
                    if (hr == E_PLMCSA_CANCELLED) {
                        return;
                    }
                    // A file that fails leaves only its own job without a digest, and the worker
                    // goes on with the next.
                    job.hashed = SUCCEEDED(hr);
                }
            } catch (const std::bad_alloc&) {
                fail(E_OUTOFMEMORY);
            } catch (...) {
                fail(E_FAIL);
            }
        };

        // The calling thread is one of the workers: 4 workers mean 3 helpers. With an empty queue
        // it still runs work once, which finds nothing to take.
        const std::size_t workers = std::min<std::size_t>(m_threads, queue.size());
        {
            // A jthread joins in its destructor. The helpers hold references to the locals above,
            // so they must end before those do, and digests may be read only after this block.
            std::vector<std::jthread> helpers;
            if (workers > 1) {
                helpers.reserve(workers - 1);
                try {
                    for (std::size_t i = 1; i < workers; ++i) {
                        helpers.emplace_back(work);
                    }
                } catch (...) {
                    // Fewer threads than asked for: the ones that started share the queue.
                }
            }
            // Empties the queue alone when no helper could be started.
            work();
        } // the helpers are joined here
        m_lastFileCount = opened.load();

        const HRESULT hr = failure.load();
        // After a cancel or a lack of memory hashes stays empty, even when some jobs were
        // finished.
        if (FAILED(hr)) {
            return hr;
        }
        bool complete = true;
        for (std::size_t i = 0; i < paths.Size(); ++i) {
            const std::size_t job = jobOfPath[i];
            if (job == NoFile || !jobs[job].hashed) {
                complete = false;
                continue;
            }
            // The key is the path as given, so two spellings of one file each get an entry with
            // the same digest.
            hashes.Insert(paths[i], jobs[job].hex);
        }
        return complete ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        // Memory may run out between two inserts; an error code must not come with part of the
        // results.
        hashes.Clear();
        return E_OUTOFMEMORY;
    } catch (...) {
        hashes.Clear();
        return E_FAIL;
    }
}
