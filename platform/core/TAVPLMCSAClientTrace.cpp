/*
 * Turns printf-style calls into text and passes it to the trace sink with the channel's name and
 * length limit. Both formatting methods check IsActive before formatting, so a disabled channel
 * costs no buffer.
 */
#include "core/TAVPLMCSAClientTrace.h"

#include "core/KORTraceSink.h"

#include <cstdio>
#include <vector>

bool TAVPLMCSAClientTrace::IsActive() const {
    return KORTraceSink::IsEnabled();
}

void TAVPLMCSAClientTrace::Trace(const char* format, ...) const {
    if (!IsActive()) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

void TAVPLMCSAClientTrace::TraceV(const char* format, std::va_list args) const {
    if (!IsActive()) {
        return;
    }
    // Formatted in full (bounded at four times the channel size), masked, then cut by the sink.
    const std::size_t limit = static_cast<std::size_t>(m_size) - 1;
    // With a size of 1024, limit is 1023 and the buffer holds 4092 characters plus the terminator.
    std::vector<char> buffer(limit * 4 + 1);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (written < 0) {
        return;
    }
    // vsnprintf returns the length the full text needs, not what it stored: 5000 must become 4092
    // here.
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(written), buffer.size() - 1);
    KORTraceSink::Write(m_name, std::string_view(buffer.data(), length), limit);
}

void TAVPLMCSAClientTrace::TraceText(std::string_view text) const {
    if (!IsActive()) {
        return;
    }
    KORTraceSink::Write(m_name, text, static_cast<std::size_t>(m_size) - 1);
}
