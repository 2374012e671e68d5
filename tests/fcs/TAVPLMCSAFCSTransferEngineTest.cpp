// The transfer engine with jobs that move nothing: the pool's bound, the first failure stopping
// the rest, cancellation, each job's own status and cause, and the progress text.
#include "fcs/TAVPLMCSAFCSTransferEngine.h"

#include "net/KORHttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts how many jobs run at once; each "moves" its bytes in ten steps, asking the cancel
// check between steps, and fails when told to.
struct Board {
    std::atomic<int> running{0};
    // The highest value running has reached, kept apart because running falls again as jobs end.
    std::atomic<int> most{0};
    std::atomic<int> started{0};
};

// Keeps a reference to the board, so the board must outlive the job. The fail flag acts only after
// all ten steps, and a job made with waitForCancel ends only when the cancel check says so.
class FakeJob : public TAVPLMCSAFCSJob {
public:
    FakeJob(Board& board, std::int64_t bytes, bool fail = false, bool waitForCancel = false)
        : m_board(board), m_bytes(bytes), m_fail(fail), m_waitForCancel(waitForCancel) {}

    std::int64_t GetBytes() const override { return m_bytes; }
    std::int64_t GetFileCount() const override { return 1; }
    KORUnicodeString GetLabel() const override { return "\"fake.prt\""; }
    HRESULT Run(const KORHttpClient&, const CancelCheck& cancel, const Progress& progress,
                KORUnicodeString& cause) noexcept override {
        ++m_board.started;
        const int now = ++m_board.running;
        int seen = m_board.most.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into seen:
        // if this job counted 3 and another has stored 4 meanwhile, seen becomes 4 and the loop
        // ends without lowering it.
        while (now > seen && !m_board.most.compare_exchange_weak(seen, now)) {
        }
        HRESULT hr = S_OK;
        for (int step = 1; step <= 10; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (cancel()) {
                cause = "cancelled";
                hr = E_PLMCSA_CANCELLED;
                break;
            }
            // Reports the running sum and not the step's share: for 1000 bytes that is 100, 200
            // and so on up to 1000.
            progress(m_bytes * step / 10, 0);
        }
        // Holds a worker until cancellation. Setting hr to a failure code ends the loop, so a job
        // that nobody cancels would stay here for good.
        while (SUCCEEDED(hr) && m_waitForCancel) {
            if (cancel()) {
                cause = "cancelled";
                hr = E_PLMCSA_CANCELLED;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A cancelled job skips this and keeps its own cause, so cancellation isn't reported as a
        // full disk.
        if (SUCCEEDED(hr) && m_fail) {
            cause = "the disk is full";
            hr = E_FAIL;
        }
        // Every path leaves through here, so running returns to 0 once all jobs have ended.
        --m_board.running;
        return hr;
    }

private:
    Board& m_board;
    std::int64_t m_bytes;
    bool m_fail;
    bool m_waitForCancel;
};

// The engine gets plain pointers and the vector passed in keeps ownership, so it has to live until
// the run and the checks on its jobs are over.
std::vector<TAVPLMCSAFCSJob*> Pointers(const std::vector<std::unique_ptr<FakeJob>>& jobs) {
    std::vector<TAVPLMCSAFCSJob*> out;
    for (const auto& job : jobs) {
        out.push_back(job.get());
    }
    return out;
}

TEST(FcsTransferEngineTest, RunsEveryJobWithinTheBoundAndEndsAtTheFullProgress) {
    // One worker runs the jobs in turn, while 3 and 16 are both below the 20 jobs, so some jobs
    // have to wait for a free worker in each round.
    for (std::size_t bound : {1u, 3u, 16u}) {
        SCOPED_TRACE(bound);
        Board board;
        std::vector<std::unique_ptr<FakeJob>> jobs;
        for (int i = 0; i < 20; ++i) {
            jobs.push_back(std::make_unique<FakeJob>(board, 1000));
        }
        TAVPLMCSASharedMemory_var memory(new TAVPLMCSASharedMemory());
        TAVPLMCSAFCSTransferEngine engine(KORHttpClient::GetDefaultSettings());
        engine.SetMaxConcurrent(bound);
        engine.SetProgressMemory(memory);
        ASSERT_EQ(S_OK, engine.Run(Pointers(jobs)));
        EXPECT_LE(board.most.load(), static_cast<int>(bound));
        EXPECT_EQ(board.started.load(), 20);
        for (const auto& job : jobs) {
            EXPECT_EQ(job->GetStatus(), TAVPLMCSAFCSJob::Status::Succeeded);
            EXPECT_TRUE(job->GetCause().IsEmpty());
        }
        // 20 jobs of 1000 bytes and one file each give 20000 bytes and 20 files, and the final
        // text repeats the overall pair.
        EXPECT_EQ(memory->Read(), "20000|20000|100|20|20000|20000");
    }
}

TEST(FcsTransferEngineTest, TheFirstFailureStopsTheOthersAndEachJobKeepsItsOwnOutcome) {
    Board board;
    std::vector<std::unique_ptr<FakeJob>> jobs;
    // The second job fails while the first waits to be stopped; the rest never start.
    jobs.push_back(std::make_unique<FakeJob>(board, 1000, false, true));
    jobs.push_back(std::make_unique<FakeJob>(board, 1000, true));
    for (int i = 0; i < 10; ++i) {
        jobs.push_back(std::make_unique<FakeJob>(board, 1000));
    }
    TAVPLMCSAFCSTransferEngine engine(KORHttpClient::GetDefaultSettings());
    // Two workers are just enough: the waiting job holds one and the failing job the other, so no
    // third job can start before the failure.
    engine.SetMaxConcurrent(2);
    EXPECT_EQ(E_FAIL, engine.Run(Pointers(jobs)));
    // The engine puts the job's label before the cause, as the job itself says only that the disk
    // is full.
    EXPECT_EQ(engine.GetCause().str(), "\"fake.prt\": the disk is full");
    // This job was stopped because of another's failure, so it counts as cancelled and the run
    // still reports the real failure.
    EXPECT_EQ(jobs[0]->GetStatus(), TAVPLMCSAFCSJob::Status::Cancelled);
    EXPECT_EQ(jobs[1]->GetStatus(), TAVPLMCSAFCSJob::Status::Failed);
    EXPECT_EQ(jobs[1]->GetCause().str(), "\"fake.prt\": the disk is full");
    for (std::size_t i = 2; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i]->GetStatus(), TAVPLMCSAFCSJob::Status::Cancelled) << i;
        EXPECT_EQ(jobs[i]->GetCause().str(), "not started: another transfer failed") << i;
    }
    EXPECT_EQ(board.started.load(), 2);
}

TEST(FcsTransferEngineTest, CancellationStopsRunningJobsAndSkipsTheRest) {
    Board board;
    std::vector<std::unique_ptr<FakeJob>> jobs;
    for (int i = 0; i < 8; ++i) {
        // These jobs end only by cancellation, so the run can't finish before the flag is set.
        jobs.push_back(std::make_unique<FakeJob>(board, 1000, false, true));
    }
    std::atomic<bool> cancel{false};
    TAVPLMCSAFCSTransferEngine engine(KORHttpClient::GetDefaultSettings());
    engine.SetMaxConcurrent(4);
    engine.SetCancelCheck([&cancel] { return cancel.load(); });
    std::thread canceller([&board, &cancel] {
        // Waits until all four workers have a job. The flag then meets four running jobs and four
        // that haven't started, and both kinds have to end as cancelled.
        while (board.started.load() < 4) {
            std::this_thread::yield();
        }
        cancel = true;
    });
    EXPECT_EQ(E_PLMCSA_CANCELLED, engine.Run(Pointers(jobs)));
    canceller.join();
    // The engine gives its own text here, not the "cancelled" of a single job.
    EXPECT_EQ(engine.GetCause().str(), "the transfer was cancelled");
    for (const auto& job : jobs) {
        EXPECT_EQ(job->GetStatus(), TAVPLMCSAFCSJob::Status::Cancelled);
    }
    // Run may return only after its workers have left their jobs, since the jobs and the board
    // belong to the caller.
    EXPECT_EQ(board.running.load(), 0);
}

// A job that counts how many of its kind exist at once.
class CountedJob : public FakeJob {
public:
    CountedJob(Board& board, std::atomic<int>& alive, std::atomic<int>& mostAlive, bool fail)
        : FakeJob(board, 1000, fail), m_alive(alive) {
        // Counts from construction, not from the start of Run, so a job made too early shows up in
        // the maximum even while it is idle.
        const int now = ++m_alive;
        int seen = mostAlive.load();
        while (now > seen && !mostAlive.compare_exchange_weak(seen, now)) {
        }
    }
    // The engine holds the job through a pointer to its base class, and the count falls only
    // because the base destructor is virtual.
    ~CountedJob() override { --m_alive; }

private:
    std::atomic<int>& m_alive;
};

// Jobs made as the workers take them exist only while they run (one per worker), each is
// handed to done once, with the outcome the same jobs made ahead would have; the progress is
// that of the whole list.
TEST(FcsTransferEngineTest, JobsMadeAsTakenExistOnlyWhileTheyRunAndEachIsHandedOnOnce) {
    struct Case {
        std::size_t bound;
        int failing; // the index of the job that fails, -1 for none
    };
    // Covers one worker, several and many without a failure, then a failure after five successes
    // with one worker, and a failure of the very first job with four.
    for (const Case c : {Case{1, -1}, Case{4, -1}, Case{16, -1}, Case{1, 5}, Case{4, 0}}) {
        SCOPED_TRACE(std::to_string(c.bound) + " workers, failing " + std::to_string(c.failing));
        constexpr std::size_t kJobs = 40;
        Board board;
        std::atomic<int> alive{0};
        std::atomic<int> mostAlive{0};
        std::vector<int> handed(kJobs, 0);
        std::vector<TAVPLMCSAFCSJob::Status> status(kJobs, TAVPLMCSAFCSJob::Status::Pending);
        std::mutex lock;
        TAVPLMCSAFCSTransferEngine::JobsAhead jobs;
        jobs.count = kJobs;
        // No job exists yet that could be asked for its size, so the totals are given ahead: 40
        // jobs of 1000 bytes make 40000.
        jobs.bytesTotal = 1000 * kJobs;
        jobs.filesTotal = kJobs;
        jobs.firstJobBytes = 1000;
        jobs.make = [&](std::size_t index) -> std::unique_ptr<TAVPLMCSAFCSJob> {
            return std::make_unique<CountedJob>(board, alive, mostAlive,
                                                static_cast<int>(index) == c.failing);
        };
        jobs.done = [&](std::size_t index, TAVPLMCSAFCSJob& job) {
            // Several workers may call this at once. The status is copied here because the job is
            // destroyed afterwards.
            std::lock_guard<std::mutex> guard(lock);
            ++handed[index];
            status[index] = job.GetStatus();
        };
        TAVPLMCSASharedMemory_var memory(new TAVPLMCSASharedMemory());
        TAVPLMCSAFCSTransferEngine engine(KORHttpClient::GetDefaultSettings());
        engine.SetMaxConcurrent(c.bound);
        engine.SetProgressMemory(memory);
        const HRESULT hr = engine.RunLazily(jobs);
        // When the run returns, every job that was made must also have been destroyed.
        EXPECT_EQ(alive.load(), 0);
        EXPECT_LE(mostAlive.load(), static_cast<int>(c.bound));
        for (std::size_t i = 0; i < kJobs; ++i) {
            // Jobs that were cancelled before they started are handed on as well, so the caller
            // gets one outcome for every index.
            EXPECT_EQ(handed[i], 1) << i;
        }
        if (c.failing < 0) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(memory->Read(), "40000|40000|100|40|40000|40000");
            for (std::size_t i = 0; i < kJobs; ++i) {
                EXPECT_EQ(status[i], TAVPLMCSAFCSJob::Status::Succeeded) << i;
            }
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(engine.GetCause().str(), "\"fake.prt\": the disk is full");
            EXPECT_EQ(status[c.failing], TAVPLMCSAFCSJob::Status::Failed);
            // Those taken after the failure never start.
            EXPECT_EQ(status[kJobs - 1], TAVPLMCSAFCSJob::Status::Cancelled);
        }
    }
    TAVPLMCSAFCSTransferEngine engine(KORHttpClient::GetDefaultSettings());
    // A default description is refused as a bad argument, unlike an empty list given to Run, which
    // succeeds.
    EXPECT_EQ(E_INVALIDARG, engine.RunLazily(TAVPLMCSAFCSTransferEngine::JobsAhead{}));
}

TEST(FcsTransferEngineTest, NoJobsIsASuccessAndAMissingJobIsRefused) {
    TAVPLMCSASharedMemory_var memory(new TAVPLMCSASharedMemory());
    TAVPLMCSAFCSTransferEngine engine(KORHttpClient::GetDefaultSettings());
    engine.SetProgressMemory(memory);
    EXPECT_EQ(S_OK, engine.Run({}));
    // Even an empty run writes the final text, so a reader that waits for 100 percent isn't left
    // waiting.
    EXPECT_EQ(memory->Read(), "0|0|100|0|0|0");
    // This is a list with one null entry, not an empty list.
    EXPECT_EQ(E_INVALIDARG, engine.Run({nullptr}));
}

} // namespace
