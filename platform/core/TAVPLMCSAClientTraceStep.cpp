/*
 * Brackets an operation with an opening and a closing line on a channel, with indented step lines
 * between them. The channel and the name are held by reference and pointer, so both must outlive
 * the step.
 */
#include "core/TAVPLMCSAClientTraceStep.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

TAVPLMCSAClientTraceStep::TAVPLMCSAClientTraceStep(const TAVPLMCSAClientTrace& channel,
                                                   const char* name)
    : m_channel(channel), m_name(name) {
    if (m_channel.IsActive()) {
        m_channel.Trace("> %s", m_name);
    }
}

TAVPLMCSAClientTraceStep::~TAVPLMCSAClientTraceStep() {
    if (m_channel.IsActive()) {
        // Shows S_OK unless Return or SetResult recorded another value before the scope ended.
        m_channel.Trace("< %s result 0x%08X", m_name, static_cast<unsigned>(m_result));
    }
}

void TAVPLMCSAClientTraceStep::Trace(const char* format, ...) const {
    if (!m_channel.IsActive()) {
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(m_channel.GetSize()) * 4);
    std::va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (written < 0) {
        return;
    }
    // A longer text reports its full length, so the count is held to what the buffer stored.
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(written), buffer.size() - 1);
    std::string line = std::string("  ") + m_name + ":";
    line.append(buffer.data(), length);
    m_channel.TraceText(line);
}
