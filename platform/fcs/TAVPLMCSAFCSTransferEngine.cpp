/*
 * Runs a set of transfer jobs on worker threads and gives one common result. Run and RunLazily
 * both end in RunEach and differ in where a job comes from and where it goes: Run lends the
 * caller's jobs, RunLazily has them made and destroyed around their run. The workers draw job
 * numbers from one atomic counter and share a FirstFailure, which is also behind the cancel
 * function handed to the jobs, so one failure reaches those still running. The result is read only
 * after the threads are joined.
 */
#include "fcs/TAVPLMCSAFCSTransferEngine.h"

#include "core/TAVPLMCSAClientTraceStep.h"
#include "fcs/TAVPLMCSAFCSProgress.h"
#include "net/KORHttpClient.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// The first failure of a run, shared by its workers.
class FirstFailure {
public:
    // Later calls leave the first result and cause in place, so two jobs failing at once still
    // give one matching pair. The stop flag is atomic, so that Stopped can be polled without the
    // lock.
    void Set(HRESULT result, const KORUnicodeString& cause) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_failed) {
            m_failed = true;
            m_result = result;
            m_cause = cause;
        }
        m_stop.store(true);
    }
    bool Stopped() const { return m_stop.load(); }
    bool Failed(HRESULT& result, KORUnicodeString& cause) const {
        std::lock_guard<std::mutex> guard(m_lock);
        result = m_result;
        cause = m_cause;
        return m_failed;
    }

private:
    mutable std::mutex m_lock;
    std::atomic<bool> m_stop{false};
    bool m_failed = false;
    HRESULT m_result = S_OK;
    KORUnicodeString m_cause;
};

} // namespace

TAVPLMCSAFCSTransferEngine::TAVPLMCSAFCSTransferEngine(const KORHttpSettings& settings)
    : m_settings(settings) {}

void TAVPLMCSAFCSTransferEngine::SetMaxConcurrent(std::size_t count) {
    // A count of 0 becomes 1 and 40 becomes 16, so a non-empty list gets at least one worker.
    m_maxConcurrent = std::clamp<std::size_t>(count, 1, MaxConcurrentLimit);
}

HRESULT TAVPLMCSAFCSTransferEngine::Run(const std::vector<TAVPLMCSAFCSJob*>& jobs) {
    std::int64_t bytesTotal = 0;
    std::int64_t filesTotal = 0;
    for (const TAVPLMCSAFCSJob* job : jobs) {
        // The whole list is checked before the first job starts, so a null entry leaves the jobs
        // unstarted.
        if (!job) {
            m_cause = "a transfer job is missing";
            return E_INVALIDARG;
        }
        bytesTotal += std::max<std::int64_t>(job->GetBytes(), 0);
        filesTotal += job->GetFileCount();
    }
    return RunEach(
        jobs.size(), bytesTotal, filesTotal, jobs.empty() ? 0 : jobs[0]->GetBytes(),
        [&jobs](std::size_t index, std::unique_ptr<TAVPLMCSAFCSJob>&) { return jobs[index]; },
        [](std::size_t, TAVPLMCSAFCSJob&) {});
}

HRESULT TAVPLMCSAFCSTransferEngine::RunLazily(const JobsAhead& jobs) {
    if (!jobs.make || !jobs.done) {
        m_cause = "a transfer job is missing";
        return E_INVALIDARG;
    }
    return RunEach(
        jobs.count, jobs.bytesTotal, jobs.filesTotal, jobs.firstJobBytes,
        [&jobs](std::size_t index, std::unique_ptr<TAVPLMCSAFCSJob>& holder) {
            // The worker's holder owns the new job, so it lives through its run and the done call
            // and is destroyed before that worker takes the next one.
            holder = jobs.make(index);
            return holder.get();
        },
        jobs.done);
}

HRESULT TAVPLMCSAFCSTransferEngine::RunEach(std::size_t count, std::int64_t bytesTotal,
                                            std::int64_t filesTotal, std::int64_t firstJobBytes,
                                            const Acquire& acquire, const Release& release) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSTransferEngine::Run");
    m_cause.Clear();
    try {
        step.Trace(" %zu transfer(s), %lld file(s), %lld byte(s), up to %zu at once", count,
                   static_cast<long long>(filesTotal), static_cast<long long>(bytesTotal),
                   m_maxConcurrent);

        TAVPLMCSAFCSProgress progress(m_memory, bytesTotal, filesTotal, count);
        progress.Report(0, 0, count == 0 ? 0 : firstJobBytes, 0);
        const KORHttpClient client(m_settings);
        FirstFailure failure;
        std::atomic<std::size_t> next{0};
        const std::function<bool()>& userCancel = m_cancel;

        // Called from the worker threads, possibly several at once, so the user's check has to
        // bear concurrent calls. The recorded failure is tested first, which spares that call once
        // the run is stopping.
        auto cancelled = [&failure, &userCancel]() {
            return failure.Stopped() || (userCancel && userCancel());
        };
        auto runOne = [&](std::size_t index, TAVPLMCSAFCSJob& job) {
            if (failure.Stopped()) {
                job.SetOutcome(TAVPLMCSAFCSJob::Status::Cancelled, E_PLMCSA_CANCELLED,
                               "not started: another transfer failed");
                return;
            }
            if (userCancel && userCancel()) {
                job.SetOutcome(TAVPLMCSAFCSJob::Status::Cancelled, E_PLMCSA_CANCELLED,
                               "the transfer was cancelled");
                failure.Set(E_PLMCSA_CANCELLED, "the transfer was cancelled");
                return;
            }
            job.SetOutcome(TAVPLMCSAFCSJob::Status::Running, S_OK, KORUnicodeString());
            const std::int64_t jobBytes = job.GetBytes();
            auto report = [&progress, index, jobBytes](std::int64_t done, std::int64_t files) {
                progress.Report(index, done, jobBytes, files);
            };
            KORUnicodeString cause;
            const HRESULT hr = job.Run(client, cancelled, report, cause);
            if (SUCCEEDED(hr)) {
                job.SetOutcome(TAVPLMCSAFCSJob::Status::Succeeded, hr, KORUnicodeString());
                progress.Report(index, jobBytes, jobBytes, job.GetFileCount());
                return;
            }
            if (hr == E_PLMCSA_CANCELLED) {
                // A job can end cancelled for two reasons, and asking the user's check again tells
                // them apart. When another job's failure was the reason, that one is already
                // recorded and this job adds nothing to it.
                const bool byUser = userCancel && userCancel();
                job.SetOutcome(TAVPLMCSAFCSJob::Status::Cancelled, hr,
                               byUser ? KORUnicodeString("the transfer was cancelled")
                                      : KORUnicodeString("stopped: another transfer failed"));
                if (byUser) {
                    failure.Set(hr, "the transfer was cancelled");
                }
                return;
            }
            const KORUnicodeString full = job.GetLabel() + ": " + cause;
            job.SetOutcome(TAVPLMCSAFCSJob::Status::Failed, hr, full);
            failure.Set(hr, full);
        };
        auto worker = [&]() {
            for (;;) {
                // Each index goes to exactly one worker. The loop goes on after a failure, so that
                // the remaining jobs are still acquired, marked Cancelled by runOne and released.
                const std::size_t index = next.fetch_add(1);
                if (index >= count) {
                    return;
                }
                std::unique_ptr<TAVPLMCSAFCSJob> holder;
                TAVPLMCSAFCSJob* job = nullptr;
                try {
                    job = acquire(index, holder);
                    if (!job) {
                        failure.Set(E_OUTOFMEMORY, "a transfer job could not be made");
                        continue;
                    }
                    runOne(index, *job);
                } catch (...) {
                    // An exception leaving a thread's function would end the process, so it is
                    // turned into a Failed job and a stop of the others here.
                    if (job) {
                        job->SetOutcome(TAVPLMCSAFCSJob::Status::Failed, E_OUTOFMEMORY,
                                        "out of resources");
                    }
                    failure.Set(E_OUTOFMEMORY,
                                job ? job->GetLabel() + ": out of resources"
                                    : KORUnicodeString("a transfer job could not be made"));
                }
                if (job) {
                    try {
                        // Reached after success, failure and cancellation alike, also for jobs
                        // that never started. A throw here fails the run but leaves the job's own
                        // status as it was.
                        release(index, *job);
                    } catch (...) {
                        failure.Set(E_OUTOFMEMORY, job->GetLabel() + ": out of resources");
                    }
                }
            }
        };

        // With a limit of 4, two jobs get two threads. An empty list gives 0 and takes the first
        // branch, where the worker returns at once.
        const std::size_t threads = std::min(m_maxConcurrent, count);
        if (threads <= 1) {
            worker();
        } else {
            std::vector<std::thread> pool;
            pool.reserve(threads);
            // Destroying a joinable std::thread ends the process, and the workers use this
            // function's locals by reference. The joiner is declared after the pool, so it waits
            // for them on every way out before the pool goes.
            struct Joiner {
                std::vector<std::thread>& threads;
                ~Joiner() {
                    for (std::thread& t : threads) {
                        if (t.joinable()) {
                            t.join();
                        }
                    }
                }
            } joiner{pool};
            try {
                for (std::size_t i = 0; i < threads; ++i) {
                    pool.emplace_back(worker);
                }
            } catch (...) {
                // Fewer workers than asked for: the ones running take the rest.
                if (pool.empty()) {
                    worker();
                }
            }
        }
        HRESULT result = S_OK;
        KORUnicodeString cause;
        if (failure.Failed(result, cause)) {
            m_cause = cause;
            step.Trace(" transfer failed: %s", cause.c_str());
            return step.Return(FAILED(result) ? result : E_FAIL);
        }
        progress.Finish();
        return step.Return(S_OK);
    } catch (...) {
        m_cause = "the transfer could not run (out of resources)";
        return step.Return(E_OUTOFMEMORY);
    }
}
