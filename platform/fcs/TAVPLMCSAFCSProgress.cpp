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
    const bool filesChanged = filesDone != m_files[slot];
    m_bytes[slot] = std::max(m_bytes[slot], bytesDone);
    m_files[slot] = std::max(m_files[slot], filesDone);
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
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        bytes += m_bytes[i];
        files += m_files[i];
    }
    bytes = std::min(bytes, m_bytesTotal);
    files = std::min(files, m_filesTotal);
    m_memory->Write(Format(bytes, m_bytesTotal, files, currentDone, currentTotal));
    m_lastWrite = now;
    m_written = true;
}
