// Captures what reaches the trace sink (after masking) for the lifetime of the object.
#pragma once

#include "core/KORSecretMasker.h"
#include "core/KORTraceSink.h"

#include <sstream>
#include <string>
#include <vector>

class TraceCapture {
public:
    TraceCapture() { KORTraceSink::CaptureForTest(true); }
    ~TraceCapture() {
        KORTraceSink::CaptureForTest(false);
        KORSecretMasker::ForgetSecrets();
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Everything captured since the last call.
    std::string Take() { return KORTraceSink::TakeCaptured(); }

    // The captured lines, each without the time, thread and channel prefix.
    static std::vector<std::string> Payloads(const std::string& captured) {
        std::vector<std::string> lines;
        std::istringstream in(captured);
        std::string line;
        while (std::getline(in, line)) {
            // "hh:mm:ss.mmm [thread] channel: text"
            const auto close = line.find("] ");
            const auto colon = close == std::string::npos ? close : line.find(": ", close + 2);
            lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
        }
        return lines;
    }
};
