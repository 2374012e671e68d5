#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheckForGD.h"

#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheck.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheckForGD, TAVPLMCSACmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheckForGD, TAVIPLMCSACmdHdlr)

TAVXPLMCSACheckoutExActionFileSizeCheckForGD::TAVXPLMCSACheckoutExActionFileSizeCheckForGD() {
    SetServerCommandName("handleSearchCommand"); // never sent
}

HRESULT TAVXPLMCSACheckoutExActionFileSizeCheckForGD::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionFileSizeCheckForGD::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    return step.Return(TAVXPLMCSACheckoutExActionFileSizeCheck::AnswerSizeWarning(*this, true));
}
