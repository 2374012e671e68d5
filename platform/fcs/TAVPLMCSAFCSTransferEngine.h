// The transfer engine of the FCS client: runs a list of jobs (TAVPLMCSAFCSJob: downloads of
// single files, uploads of one ticket each) on a bounded pool of workers, writes the six-field
// progress text (TAVPLMCSAFCSProgress) while they run, and stops them on request.
//
// Run(jobs):
//   - starts up to GetMaxConcurrent() jobs at once (1 to 16, default 4), in list order; with
//     one job or a limit of 1 it runs on the calling thread;
//   - the first job that fails stops the others: those not started end Cancelled with the
//     cause "not started: another transfer failed", running ones are cancelled (and clean up
//     after themselves);
//   - the cancel check (set on the engine) stops everything the same way; the result is then
//     E_PLMCSA_CANCELLED;
//   - returns only when no worker runs any more. Every job has its final status, result and
//     cause (per-file results); the engine's GetCause is that of the first failure.
//   - S_OK when every job succeeded, else the first failure's result.
// The progress text counts the bytes and files of all jobs; it ends at T|T|100|N|T|T after a
// complete success. One engine runs one list at a time; jobs must outlive Run.
//
// RunLazily(jobs ahead) does the same for jobs that are made only when a worker takes them and go
// as soon as they are over, so that a transfer of many files holds only the jobs running: make(i)
// builds job i, done(i, job) receives it once it is over (status, result and cause set, on the
// worker's thread, one job at a time per worker) and then it is destroyed. Jobs that never start
// are made and handed to done too, Cancelled. The totals of the progress text come with them.
#pragma once

#include "core/KORResult.h"
#include "core/TAVPLMCSASharedMemory.h"
#include "fcs/TAVPLMCSAFCSJob.h"
#include "net/KORHttpSettings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TAVPLMCSAFCSTransferEngine {
public:
    static constexpr std::size_t DefaultMaxConcurrent = 4;
    static constexpr std::size_t MaxConcurrentLimit = 16;

    explicit TAVPLMCSAFCSTransferEngine(const KORHttpSettings& settings);

    void SetMaxConcurrent(std::size_t count);
    std::size_t GetMaxConcurrent() const { return m_maxConcurrent; }
    void SetCancelCheck(std::function<bool()> check) { m_cancel = std::move(check); }
    // Receives the progress text (may stay empty).
    void SetProgressMemory(const TAVPLMCSASharedMemory_var& memory) { m_memory = memory; }

    HRESULT Run(const std::vector<TAVPLMCSAFCSJob*>& jobs);

    struct JobsAhead {
        std::size_t count = 0;
        // For the progress text: the bytes and files of all jobs, and the bytes of the first.
        std::int64_t bytesTotal = 0;
        std::int64_t filesTotal = 0;
        std::int64_t firstJobBytes = 0;
        std::function<std::unique_ptr<TAVPLMCSAFCSJob>(std::size_t index)> make;
        std::function<void(std::size_t index, TAVPLMCSAFCSJob& job)> done;
    };
    HRESULT RunLazily(const JobsAhead& jobs);
    const KORUnicodeString& GetCause() const { return m_cause; }

private:
    // The workers' loop over count jobs: acquire gives job i (made into holder when it is made
    // here), release hands it back once it is over.
    using Acquire =
        std::function<TAVPLMCSAFCSJob*(std::size_t, std::unique_ptr<TAVPLMCSAFCSJob>& holder)>;
    using Release = std::function<void(std::size_t, TAVPLMCSAFCSJob&)>;
    HRESULT RunEach(std::size_t count, std::int64_t bytesTotal, std::int64_t filesTotal,
                    std::int64_t firstJobBytes, const Acquire& acquire, const Release& release);

    KORHttpSettings m_settings;
    std::size_t m_maxConcurrent = DefaultMaxConcurrent;
    std::function<bool()> m_cancel;
    TAVPLMCSASharedMemory_var m_memory;
    KORUnicodeString m_cause;
};
