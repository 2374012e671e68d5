/*
 * Sends the server's log-in command with the name of the wanted security context, then applies a
 * successful answer through TAVXPLMCSASessionAnswer. The constructor sets the server command name,
 * InitServerRequest adds the parameters, and ExecuteCommand runs the base class's exchange before
 * it completes the session.
 */
#include "session/TAVXPLMCSASetSecContextCmdHdlr.h"

#include "session/TAVXPLMCSASessionAnswer.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSASetSecContextCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSASetSecContextCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSASetSecContextCmdHdlr::TAVXPLMCSASetSecContextCmdHdlr() {
    SetServerCommandName("handleLoginExCommandForPLMCSA");
}

HRESULT TAVXPLMCSASetSecContextCmdHdlr::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSASetSecContextCmdHdlr::InitServerRequest");
    const HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    // A base success without a request becomes E_INVALIDARG, because the context name below is
    // read from m_request.
    if (FAILED(hr) || !m_request) {
        return step.Return(FAILED(hr) ? hr : E_INVALIDARG);
    }
    AddRequestParameter("Command", GetServerCommandName());
    AddRequestParameter("securitycontextname", m_request->GetSecurityContextName());
    AddRequestParameter("IsCreateContext", "false");
    AddRequestParameter("SSOLogin", "true");
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSASetSecContextCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSASetSecContextCmdHdlr::ExecuteCommand");
    // Checked before the base call, so a missing client context stops the command early.
    if (!m_clientContext) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    HRESULT hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVPLMCSACmdHdlr::ExecuteCommand ");
        return step.Return(hr);
    }
    // A server refusal still returns the base's success code, so callers must read the response to
    // learn that the context did not change.
    if (!m_response->IsSuccessful()) {
        step.Trace(" The server did not change the security context.");
        return step.Return(hr);
    }
    return step.Return(TAVXPLMCSASessionAnswer(*this).CompleteSession());
}

// The helper holds only a reference to this handler, so a temporary per call loses no state.
HRESULT TAVXPLMCSASetSecContextCmdHdlr::AddServiceInfo() {
    return TAVXPLMCSASessionAnswer(*this).AddServiceInfo();
}

HRESULT TAVXPLMCSASetSecContextCmdHdlr::ProcessLoginExResponse() {
    return TAVXPLMCSASessionAnswer(*this).ProcessLoginExResponse();
}

HRESULT TAVXPLMCSASetSecContextCmdHdlr::parseCommandData(const KORUnicodeString& json) {
    return TAVXPLMCSASessionAnswer(*this).parseCommandData(json);
}
