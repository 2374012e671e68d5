// A traced operation: opens with its name ("Class::Operation") on a channel and ends with the
// result line when it goes out of scope.
#pragma once

#include "core/TAVPLMCSAClientTrace.h"

class TAVPLMCSAClientTraceStep {
public:
    TAVPLMCSAClientTraceStep(const TAVPLMCSAClientTrace& channel, const char* name);
    ~TAVPLMCSAClientTraceStep();
    TAVPLMCSAClientTraceStep(const TAVPLMCSAClientTraceStep&) = delete;
    TAVPLMCSAClientTraceStep& operator=(const TAVPLMCSAClientTraceStep&) = delete;

    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Records the result for the closing line and hands it back: `return step.Return(hr);`.
    HRESULT Return(HRESULT result) {
        m_result = result;
        return result;
    }
    void SetResult(HRESULT result) { m_result = result; }

private:
    const TAVPLMCSAClientTrace& m_channel;
    const char* m_name;
    HRESULT m_result = S_OK;
};
