/*
 * Publishes a success response with the message "pong" in a single step; the response object is
 * the one thing it checks for, and no server call is made here.
 */
#include "framework/TAVPLMCSAPingCmdHdlr.h"

#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAFramework.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAPingCmdHdlr, TAVPLMCSACmdHdlr, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVPLMCSAPingCmdHdlr, TAVIPLMCSACmdHdlr)

HRESULT TAVPLMCSAPingCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAPingCmdHdlr::ExecuteCommand");
    if (!m_response) {
        return step.Return(E_INVALIDARG);
    }
    return step.Return(CreateSuccessResponseContent(true, "pong"));
}
