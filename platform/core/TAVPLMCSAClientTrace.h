// One trace channel. Every source file owns three (TAVPLMCSA_TRACE_CHANNELS): the general
// channel, the details channel that carries operation steps, and the performance channel.
#pragma once

#include "core/KORResult.h"

#include <cstdarg>
#include <string>
#include <string_view>

class TAVPLMCSAClientTrace {
public:
    TAVPLMCSAClientTrace(const char* name, const char* device = "STDOUT", int size = 1024)
        : m_name(name), m_device(device), m_size(size > 0 ? size : 1024) {}

    const char* GetName() const { return m_name; }
    const char* GetDevice() const { return m_device; }
    int GetSize() const { return m_size; }
    bool IsActive() const;

    // printf-style; the line is cut at the channel's size, never overrun.
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void TraceV(const char* format, std::va_list args) const;
    void TraceText(std::string_view text) const;

private:
    const char* m_name;
    const char* m_device;
    int m_size;
};

#define TAVPLMCSA_TRACE_CHANNELS()                                                                 \
    namespace {                                                                                    \
    const TAVPLMCSAClientTrace g_trace("TAVPLMCSA", "STDOUT", 1024);                               \
    const TAVPLMCSAClientTrace g_traceDetails("TAVPLMCSADetails", "STDOUT", 1024);                 \
    const TAVPLMCSAClientTrace g_tracePCS("TAVPLMCSAPCS", "STDOUT", 1024);                         \
    }
