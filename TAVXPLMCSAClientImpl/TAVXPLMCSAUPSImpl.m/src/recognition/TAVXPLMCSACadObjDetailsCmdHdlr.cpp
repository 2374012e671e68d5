#include "recognition/TAVXPLMCSACadObjDetailsCmdHdlr.h"

#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVXPLMCSARecognitionFactory.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACadObjDetailsCmdHdlr, TAVXPLMCSAAdapterCmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACadObjDetailsCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSACadObjDetailsCmdHdlr::TAVXPLMCSACadObjDetailsCmdHdlr() {
    SetServerCommandName("handleZUvuObjDetailsCommand");
    SetTransactionUID(TAVPLMCSAClientUtils::GenerateTransactionUID());
}

HRESULT TAVXPLMCSACadObjDetailsCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACadObjDetailsCmdHdlr::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    g_tracePCS.Trace("CADOBJDETAILS_START");
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace(" Failed in GetDocumentElement.");
        return step.Return(PublishFailure("the request has no document element", E_INVALIDARG));
    }
    const TAVXPLMCSARecognitionFactory factory(m_clientContext);
    const KORUnicodeString integration = m_clientContext->GetIntegrationName();
    TAVXIPLMCSARecognitionHandler_var recognition;
    HRESULT hr = factory.GetRecognitionHandler(
        integration, m_clientContext->GetGCODetails(integration), root, recognition);
    if (FAILED(hr) || !recognition) {
        step.Trace(" Failed in GetRecognitionHandler");
        return step.Return(
            PublishFailure("the local repository data cannot be read", FAILED(hr) ? hr : E_FAIL));
    }
    TAVXPLMCSALRDObjectDictionary recognised(53);
    hr = recognition->Recognize(root, recognised);
    if (FAILED(hr)) {
        step.Trace(" Failed in Recognize");
        return step.Return(PublishFailure("the objects could not be recognised", hr));
    }
    // The base sends the command and, when the platform answers with a job, polls it to its
    // end with growing waits and the job deadline; the final answer is the response.
    hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSACadObjDetailsCmdHdlr::ExecuteCommand");
        return step.Return(hr);
    }
    if (!m_response->IsSuccessful()) {
        step.Trace(" Failed in TAVPLMCSACmdHdlr::GetCommandStatus: final state %s",
                   m_response->GetState().c_str());
        return step.Return(E_FAIL);
    }
    step.Trace("Response root: %s", m_response->GetRootNode().GetTagName().c_str());
    g_tracePCS.Trace("CADOBJDETAILS_END");
    return step.Return(hr);
}
