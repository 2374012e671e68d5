#include "recognition/TAVXPLMCSACadObjDetailsCmdHdlr.h"

#include "host/TAVPLMCSAClientUtils.h"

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
    KORIDOMElement root;
    TAVXIPLMCSARecognitionHandler_var recognition;
    HRESULT hr = RecognizeRequest(step, root, recognition);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // The base sends the command and, when the platform answers with a job, polls it to its
    // end with growing waits and the job deadline; the final answer is the response.
    hr = SendAndCheckState(step, " Failed in TAVXPLMCSACadObjDetailsCmdHdlr::ExecuteCommand",
                           " Failed in TAVPLMCSACmdHdlr::GetCommandStatus: final state ");
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    step.Trace("Response root: %s", m_response->GetRootNode().GetTagName().c_str());
    g_tracePCS.Trace("CADOBJDETAILS_END");
    return step.Return(hr);
}
