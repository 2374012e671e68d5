#include "checkout/TAVXPLMCSACheckoutExModeExpand.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExModeExpand, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExModeExpand, TAVIPLMCSACmdHdlr)

TAVXPLMCSACheckoutExModeExpand::TAVXPLMCSACheckoutExModeExpand() {
    SetServerCommandName("handleCheckoutExCommandWithExpand");
}

HRESULT TAVXPLMCSACheckoutExModeExpand::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExModeExpand::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    TAVXPLMCSACheckoutExKeys::RemoveConversation();
    const HRESULT hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    if (!m_response->GetState().EqualsIgnoreCase(TAVXPLMCSACheckoutExKeys::StateSuccessful)) {
        return step.Return(hr); // the server's answer as it stands
    }
    SetModeClientContext(m_clientContext);
    const KORIDOMElement request = m_request->GetRootElement();
    KORIDOMElement answer = m_response->GetRootNode();
    // The server's answer is this command's own: it becomes the response in place.
    TakeCommandNodeIntoResponse(request, answer);
    prepareCache(request, answer);
    FilterAndUpdateAttributesInResponse(request, answer);
    // Read again as the answer it now is (the response holds the same tree).
    m_response->SetDocument(answer.GetOwnerDocument());
    return step.Return(m_response->Publish(answer.GetOwnerDocument()));
}
