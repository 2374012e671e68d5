/*
 * Holds the two steps shared by commands that go to the platform: the request's objects are
 * recognised against the local data, then the command is sent and its answer judged. The root and
 * the handler go back through reference parameters, so a caller can still use both after the send.
 */
#include "recognition/TAVXPLMCSARecognitionCmdHdlr.h"

#include "host/TAVXPLMCSARecognitionFactory.h"

HRESULT TAVXPLMCSARecognitionCmdHdlr::RecognizeRequest(TAVPLMCSAClientTraceStep& step,
                                                       KORIDOMElement& root,
                                                       TAVXIPLMCSARecognitionHandler_var& handler) {
    root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace(" Failed in GetDocumentElement.");
        return PublishFailure("the request has no document element", E_INVALIDARG);
    }
    const TAVXPLMCSARecognitionFactory factory(m_clientContext);
    const KORUnicodeString integration = m_clientContext->GetIntegrationName();
    HRESULT hr = factory.GetRecognitionHandler(
        integration, m_clientContext->GetGCODetails(integration), root, handler);
    // A success code without a handler becomes E_FAIL, because passing hr on would report success.
    if (FAILED(hr) || !handler) {
        step.Trace(" Failed in GetRecognitionHandler");
        return PublishFailure("the local repository data cannot be read", FAILED(hr) ? hr : E_FAIL);
    }
    // Dropped on return: callers work on with root and handler only.
    TAVXPLMCSALRDObjectDictionary recognised(53);
    hr = handler->Recognize(root, recognised);
    if (FAILED(hr)) {
        step.Trace(" Failed in Recognize");
        return PublishFailure("the objects could not be recognised", hr);
    }
    return S_OK;
}

HRESULT TAVXPLMCSARecognitionCmdHdlr::SendAndCheckState(TAVPLMCSAClientTraceStep& step,
                                                        const char* sendFailureText,
                                                        const char* stateFailureText) {
    // The qualified call reaches the base's send; a virtual call would re-enter the override that
    // led here.
    const HRESULT hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    if (FAILED(hr)) {
        step.Trace("%s", sendFailureText);
        return hr;
    }
    // A call that went through can still carry a refusal, so the state is tested separately from
    // hr.
    if (!m_response->IsSuccessful()) {
        step.Trace("%s%s", stateFailureText, m_response->GetState().c_str());
        return E_FAIL;
    }
    return hr;
}
