#include "overwrite/TAVXPLMCSACheckoutExActionOverwriteForGD.h"

#include "overwrite/TAVXPLMCSACheckoutExActionOverwrite.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExActionOverwriteForGD, TAVPLMCSACmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExActionOverwriteForGD, TAVIPLMCSACmdHdlr)

TAVXPLMCSACheckoutExActionOverwriteForGD::TAVXPLMCSACheckoutExActionOverwriteForGD() {
    SetServerCommandName("handleSearchCommand"); // never sent
}

HRESULT TAVXPLMCSACheckoutExActionOverwriteForGD::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionOverwriteForGD::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    return step.Return(TAVXPLMCSACheckoutExActionOverwrite::AnswerOverwriteWarning(*this, true));
}
