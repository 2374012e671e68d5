/*
 * Runs the compatibility reader once for an install folder, traces the outcome and returns the
 * reader's result. The text read is dropped, so the caller learns only whether reading succeeded.
 */
#include "compat/TAVXPLMCSAClientTestHelper.h"

#include "compat/TAVXPLMCSACompatibilityInfo.h"

TAVPLMCSA_TRACE_CHANNELS()

HRESULT TAVXPLMCSAClientTestHelper::ExecuteCompatibilityInfoTest(KORUnicodeString& installFolder) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAClientTestHelper::ExecuteCompatibilityInfoTest");
    const TAVXPLMCSACompatibilityInfo info(installFolder);
    KORUnicodeString text;
    const HRESULT hr = info.GetPLMCSACompatibilityInfo(text);
    step.Trace(SUCCEEDED(hr) ? "Compatibility Info Successful" : "Compatibility Info failed");
    return step.Return(hr);
}
