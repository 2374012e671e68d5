/*
 * Sends a lock or unlock command to the platform, preceded by a local recognition when the request
 * asks for the concurrent engineering check. InitServerRequest adds the parameters and sets
 * m_checkConcurrentEngineering, which ExecuteCommand reads, so the recognition runs only if the
 * flag is set by then.
 */
#include "recognition/TAVXPLMCSALockUnlockExCmdHdlr.h"

#include "host/TAVPLMCSAClientUtils.h"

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
    // The base sets up the request first; if that fails, no parameter is added.
    const HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    if (!GetTransactionUID().IsEmpty()) {
        // The id was generated in the constructor, so it belongs to this handler object and does
        // not change with each call here.
        AddRequestParameter("TransactionUID", GetTransactionUID());
    }
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace(" Failed in GetDocumentElement.");
        // A missing root or version does not stop the command: S_OK is returned and the parameters
        // added so far remain.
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
    // A failed recognition returns here, before SendAndCheckState, so the platform receives no
    // command.
    if (m_checkConcurrentEngineering) {
        step.Trace(" Started processing for object recognition.");
        // The check was asked for: without it, nothing is locked.
        KORIDOMElement root;
        TAVXIPLMCSARecognitionHandler_var recognition;
        const HRESULT hr = RecognizeRequest(step, root, recognition);
        if (FAILED(hr)) {
            return step.Return(hr);
        }
        step.Trace(" Completed processing for object recognition.");
    }
    const HRESULT hr = SendAndCheckState(step, " Failed in TAVPLMCSACmdHdlr::ExecuteCommand",
                                         " Failed: the platform answered with state ");
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    g_tracePCS.Trace("LOCK_UNLOCK_END");
    return step.Return(hr);
}
