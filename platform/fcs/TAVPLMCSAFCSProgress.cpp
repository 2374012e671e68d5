/*
 * Adds up what the slots report into running sums and writes them as one text to the shared
 * memory. Report updates its slot and the sums under the lock, then calls WriteLocked, which
 * relies on that lock and skips writes that come too soon. Finish writes the full totals whatever
 * was reported, so it belongs after the last Report: a later one could replace the final text.
 */
#include "fcs/TAVPLMCSAFCSProgress.h"

#include <algorithm>
#include <string>

TAVPLMCSAFCSProgress::TAVPLMCSAFCSProgress(const TAVPLMCSASharedMemory_var& memory,
                                           std::int64_t bytesTotal, std::int64_t filesTotal,
                                           std::size_t slots)
    : m_memory(memory), m_bytesTotal(std::max<std::int64_t>(bytesTotal, 0)),
      m_filesTotal(std::max<std::int64_t>(filesTotal, 0)), m_bytes(slots, 0), m_files(slots, 0) {}

std::string TAVPLMCSAFCSProgress::Format(std::int64_t bytesDone, std::int64_t bytesTotal,
                                         std::int64_t filesDone, std::int64_t currentDone,
                                         std::int64_t currentTotal) {
    std::int64_t percent = 100;
    if (bytesTotal > 0) {
        // Rounds down: 999 of 1000 bytes gives 99900 / 1000 = 99. Without a byte total the percent
        // stays 100.
        percent = std::clamp<std::int64_t>(bytesDone * 100 / bytesTotal, 0, 100);
        if (bytesDone < bytesTotal && percent == 100) {
            percent = 99;
        }
    }
    return std::to_string(bytesDone) + "|" + std::to_string(bytesTotal) + "|" +
           std::to_string(percent) + "|" + std::to_string(filesDone) + "|" +
           std::to_string(currentDone) + "|" + std::to_string(currentTotal);
}

void TAVPLMCSAFCSProgress::Report(std::size_t slot, std::int64_t bytesDone, std::int64_t slotBytes,
                                  std::int64_t filesDone) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (slot >= m_bytes.size()) {
        return;
    }
    bytesDone = std::clamp<std::int64_t>(bytesDone, 0, std::max<std::int64_t>(slotBytes, 0));
    // Compared before the slot is updated below, when the difference would be gone; a changed
    // count gets past the time limit in WriteLocked.
    const bool filesChanged = filesDone != m_files[slot];
    // Only growth counts, so the sums never fall: with the slot at 500, a report of 200 changes
    // nothing and a later 700 adds 200.
    if (bytesDone > m_bytes[slot]) {
        m_bytesSum += bytesDone - m_bytes[slot];
        m_bytes[slot] = bytesDone;
    }
    if (filesDone > m_files[slot]) {
        m_filesSum += filesDone - m_files[slot];
        m_files[slot] = filesDone;
    }
    WriteLocked(m_bytes[slot], slotBytes, filesChanged);
}

void TAVPLMCSAFCSProgress::Finish() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_memory) {
        m_memory->Write(
            Format(m_bytesTotal, m_bytesTotal, m_filesTotal, m_bytesTotal, m_bytesTotal));
    }
    m_written = true;
}

void TAVPLMCSAFCSProgress::WriteLocked(std::int64_t currentDone, std::int64_t currentTotal,
                                       bool force) {
    if (!m_memory) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_written && !force && now - m_lastWrite < MinInterval) {
        return;
    }
    const std::int64_t bytes = std::min(m_bytesSum, m_bytesTotal);
    const std::int64_t files = std::min(m_filesSum, m_filesTotal);
    m_memory->Write(Format(bytes, m_bytesTotal, files, currentDone, currentTotal));
    m_lastWrite = now;
    m_written = true;
}
