/*
 * Sends the request to the server and, if the answer is successful, reshapes that answer in place,
 * fills the caches unless told not to, adjusts its attributes and publishes it. A failed call or
 * an unsuccessful state returns early, leaving the caches unfilled.
 */
#include "checkout/TAVXPLMCSACheckoutExModePath.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExModePath, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExModePath, TAVIPLMCSACmdHdlr)

TAVXPLMCSACheckoutExModePath::TAVXPLMCSACheckoutExModePath() {
    SetServerCommandName("handleCheckoutExCommandWithPath");
}

HRESULT TAVXPLMCSACheckoutExModePath::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExModePath::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    SetModeClientContext(m_clientContext);
    // Cleared before the call, so even a failed request leaves nothing of an earlier conversation
    // behind.
    TAVXPLMCSACheckoutExKeys::RemoveConversation();
    const HRESULT hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    if (!m_response->GetState().EqualsIgnoreCase(TAVXPLMCSACheckoutExKeys::StateSuccessful)) {
        return step.Return(hr);
    }
    const KORIDOMElement request = m_request->GetRootElement();
    KORIDOMElement answer = m_response->GetRootNode();
    // Read before the next step turns this same element into the response.
    const bool noCompletion = answer.GetAttribute("nocompletion").EqualsIgnoreCase("true");
    // The server's answer is this command's own: it becomes the response in place.
    TakeCommandNodeIntoResponse(request, answer);
    // When skipped, a later download finds no caches from this command.
    if (!noCompletion) {
        prepareCache(request, answer);
    }
    FilterAndUpdateAttributesInResponse(request, answer);
    // Read again as the answer it now is (the response holds the same tree).
    m_response->SetDocument(answer.GetOwnerDocument());
    return step.Return(m_response->Publish(answer.GetOwnerDocument()));
}
