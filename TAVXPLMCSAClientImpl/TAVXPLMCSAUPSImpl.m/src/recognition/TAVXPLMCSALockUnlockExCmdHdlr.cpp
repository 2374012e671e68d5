#include "recognition/TAVXPLMCSALockUnlockExCmdHdlr.h"

#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVXPLMCSARecognitionFactory.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSALockUnlockExCmdHdlr, TAVXPLMCSAAdapterCmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSALockUnlockExCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSALockUnlockExCmdHdlr::TAVXPLMCSALockUnlockExCmdHdlr() {
    SetServerCommandName("handleXLockUnlockExCommand");
    SetTransactionUID(TAVPLMCSAClientUtils::GenerateTransactionUID());
}

HRESULT TAVXPLMCSALockUnlockExCmdHdlr::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSALockUnlockExCmdHdlr::InitServerRequest");
    const HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    if (!GetTransactionUID().IsEmpty()) {
        AddRequestParameter("TransactionUID", GetTransactionUID());
    }
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace(" Failed in GetDocumentElement.");
        return step.Return(S_OK);
    }
    const KORUnicodeString version = root.GetAttribute("version");
    if (version.IsEmpty()) {
        step.Trace(" Failed to get attribute - Protocol Version(version).");
        return step.Return(S_OK);
    }
    AddRequestParameter("version", version);
    if (root.GetAttribute("checkconcurrenteng").EqualsIgnoreCase("true") &&
        !m_checkConcurrentEngineering) {
        step.Trace("checkconcurrenteng is set.");
        m_checkConcurrentEngineering = true;
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSALockUnlockExCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALockUnlockExCmdHdlr::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    g_tracePCS.Trace("LOCK_UNLOCK_START");
    if (m_checkConcurrentEngineering) {
        step.Trace(" Started processing for object recognition.");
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
            return step.Return(PublishFailure("the local repository data cannot be read",
                                              FAILED(hr) ? hr : E_FAIL));
        }
        TAVXPLMCSALRDObjectDictionary recognised(53);
        hr = recognition->Recognize(root, recognised);
        if (FAILED(hr)) {
            // The check was asked for: without it, nothing is locked.
            step.Trace(" Failed in Recognize");
            return step.Return(PublishFailure("the objects could not be recognised", hr));
        }
        step.Trace(" Completed processing for object recognition.");
    }
    const HRESULT hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVPLMCSACmdHdlr::ExecuteCommand");
        return step.Return(hr);
    }
    if (!m_response->IsSuccessful()) {
        step.Trace(" Failed: the platform answered with state %s.", m_response->GetState().c_str());
        return step.Return(E_FAIL);
    }
    g_tracePCS.Trace("LOCK_UNLOCK_END");
    return step.Return(hr);
}
