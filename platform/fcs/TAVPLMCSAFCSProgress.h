// The progress text of an FCS transfer in the shared-memory object, six '|'-separated fields:
//
//   bytesDone|bytesTotal|percent|filesDone|currentBytesDone|currentBytesTotal
//
// 1, 2: bytes of all tickets moved so far and in all; 3: whole percent of those (0..100);
// 4: files moved so far; 5, 6: bytes moved and in all of the ticket that reported last.
// The final text is bytesTotal|bytesTotal|100|filesTotal|bytesTotal|bytesTotal, so a reader
// that rewrites it as f1|f2|100|f4|f1|f2 sees the same text. Writes are bounded to a few per
// second, except the first and the last. Thread-safe: each ticket's worker reports its own slot.
#pragma once

#include "core/TAVPLMCSASharedMemory.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

class TAVPLMCSAFCSProgress {
public:
    static constexpr int FieldCount = 6;
    static constexpr std::chrono::milliseconds MinInterval{200};

    TAVPLMCSAFCSProgress(const TAVPLMCSASharedMemory_var& memory, std::int64_t bytesTotal,
                         std::int64_t filesTotal, std::size_t slots);

    // A ticket's bytes moved so far (of slotBytes in all) and its files finished.
    void Report(std::size_t slot, std::int64_t bytesDone, std::int64_t slotBytes,
                std::int64_t filesDone);
    // Every byte and file moved: writes the final text.
    void Finish();

    static std::string Format(std::int64_t bytesDone, std::int64_t bytesTotal,
                              std::int64_t filesDone, std::int64_t currentDone,
                              std::int64_t currentTotal);

private:
    void WriteLocked(std::int64_t currentDone, std::int64_t currentTotal, bool force);

    std::mutex m_lock;
    TAVPLMCSASharedMemory_var m_memory;
    std::int64_t m_bytesTotal;
    std::int64_t m_filesTotal;
    // Per slot (one per job), and their sums kept as they change: a report costs the same
    // whatever the number of jobs.
    std::vector<std::int64_t> m_bytes;
    std::vector<std::int64_t> m_files;
    std::int64_t m_bytesSum = 0;
    std::int64_t m_filesSum = 0;
    std::chrono::steady_clock::time_point m_lastWrite{};
    bool m_written = false;
};
