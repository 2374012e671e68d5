/*
 * Sends one keep-alive as an internal command instead of running the inherited ExecuteCommand. The
 * context string has to be set beforehand, because ExecuteCommand passes it along with the call.
 */
#include "session/TAVXPLMCSAClientExistanceCmdHdlr.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAClientExistanceCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSAClientExistanceCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSAClientExistanceCmdHdlr::TAVXPLMCSAClientExistanceCmdHdlr() {
    SetServerCommandName("updateClientExistance");
    // The keep-alive carries no request document: the thread shares no DOM with the command.
    SetRequestBody("", "String");
}

HRESULT
TAVXPLMCSAClientExistanceCmdHdlr::SetClientContext(const TAVIPLMCSAClientContext_var& context) {
    return TAVPLMCSACmdHdlr::SetClientContext(context);
}

HRESULT TAVXPLMCSAClientExistanceCmdHdlr::SetRequestObject(const TAVPLMCSARequest_var& request) {
    return TAVPLMCSACmdHdlr::SetRequestObject(request);
}

HRESULT TAVXPLMCSAClientExistanceCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAClientExistanceCmdHdlr::ExecuteCommand");
    // The internal command runs under the same name as the server command, so the name set in the
    // constructor is the single place to change it.
    SetInternalCommandName(GetServerCommandName());
    HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // The answer is dropped on return; the caller learns only the result code.
    KORIDOMDocument answer;
    hr = ExecuteInternalCommand(answer, m_contextString);
    return step.Return(hr);
}
