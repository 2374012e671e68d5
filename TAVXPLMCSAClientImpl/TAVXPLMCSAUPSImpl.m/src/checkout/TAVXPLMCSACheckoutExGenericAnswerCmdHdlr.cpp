/*
 * Runs the one answer function fixed at construction, once CheckObjects has accepted the request.
 */
#include "checkout/TAVXPLMCSACheckoutExGenericAnswerCmdHdlr.h"

#include <string>

TAVPLMCSA_TRACE_CHANNELS()

TAVXPLMCSACheckoutExGenericAnswerCmdHdlr::TAVXPLMCSACheckoutExGenericAnswerCmdHdlr(Answer answer)
    : m_answer(answer) {
    SetServerCommandName("handleSearchCommand"); // never sent
}

HRESULT TAVXPLMCSACheckoutExGenericAnswerCmdHdlr::ExecuteCommand() {
    // Traced as the registered handler's step.
    const std::string name = std::string(IsA()) + "::ExecuteCommand";
    TAVPLMCSAClientTraceStep step(g_traceDetails, name.c_str());
    if (FAILED(CheckObjects())) {
        // Whatever code the check failed with, the caller gets E_INVALIDARG.
        return step.Return(E_INVALIDARG);
    }
    // The true selects the generic conversation; the answer's result becomes the command's result.
    return step.Return(m_answer(*this, true));
}
