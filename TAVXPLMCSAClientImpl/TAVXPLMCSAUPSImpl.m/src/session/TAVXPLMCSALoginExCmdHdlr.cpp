/*
 * Prepares and sends the log-in, then has TAVXPLMCSASessionAnswer finish the session from the
 * server's answer. InitServerRequest adds the log-in flags and the client's compatibility
 * information to the request; ExecuteCommand judges the answer and decides whether the session can
 * be completed. Both call TAVPLMCSACmdHdlr by name, which bypasses any override in
 * TAVXPLMCSAAdapterCmdHdlr. The last three methods each work through a temporary session answer
 * built on this handler, so they share its context and response.
 */
#include "session/TAVXPLMCSALoginExCmdHdlr.h"

#include "compat/TAVXPLMCSACompatibilityInfo.h"
#include "host/KORSecretMasker.h"
#include "session/TAVXPLMCSASessionAnswer.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSALoginExCmdHdlr, TAVXPLMCSAAdapterCmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSALoginExCmdHdlr, TAVIPLMCSACmdHdlr)

namespace {
const char* TrueFalse(bool flag) {
    return flag ? "true" : "false";
}
} // namespace

TAVXPLMCSALoginExCmdHdlr::TAVXPLMCSALoginExCmdHdlr() {
    SetServerCommandName("handleLoginExCommandForPLMCSA");
}

HRESULT TAVXPLMCSALoginExCmdHdlr::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALoginExCmdHdlr::InitServerRequest");
    HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    if (FAILED(hr) || !m_clientContext || !m_request) {
        return step.Return(FAILED(hr) ? hr : E_INVALIDARG);
    }
    // The password travels in the request body; make sure no trace line can ever show it.
    const KORIDOMElement credentials =
        m_request->GetRootElement().FindFirstDescendant("credentials");
    // A request without a "credentials" element is accepted; there is then no password to mask.
    if (!credentials.IsNull()) {
        KORSecretMasker::AddSecret(credentials.GetAttributeView("password"));
    }

    KORUnicodeString compatibility;
    const TAVXPLMCSACompatibilityInfo reader(m_clientContext->GetInstallDirPath());
    // Compatibility information is optional: if it cannot be read or is empty, the context keeps
    // its value and the log-in goes on. The request parameter below is added in either case.
    if (SUCCEEDED(reader.GetPLMCSACompatibilityInfo(compatibility)) && !compatibility.IsEmpty()) {
        m_clientContext->SetOMRAUPSClientCompatInfo(compatibility);
    }

    AddRequestParameter("SSOLogin", TrueFalse(m_request->IsSSOLogin()));
    AddRequestParameter("encrypted", TrueFalse(m_request->IsEncrypted()));
    AddRequestParameter("iscountryselection", "false");
    AddRequestParameter("issecuritycontextrequired",
                        TrueFalse(m_request->IsSecurityContextRequired()));
    AddRequestParameter("IsCreateContext", "true");
    AddRequestParameter("Command", GetServerCommandName());
    AddRequestParameter("OMRAUPSClientCompatInfo", compatibility);
    AddRequestParameter("IsCreateContext", "true");
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSALoginExCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALoginExCmdHdlr::ExecuteCommand");
    HRESULT hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    // This covers a command that could not be carried out; a refusal by the server comes with a
    // success code and shows only in the response's state, which is tested next.
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVPLMCSACmdHdlr::ExecuteCommand ");
        return step.Return(hr);
    }
    // A log-in the server refused (wrong password, unknown user) reaches the integration as
    // the server answered it, and the client context keeps what it had.
    if (!m_response->IsSuccessful()) {
        step.Trace(" The server did not open the session: %s", m_response->GetState().c_str());
        return step.Return(hr);
    }
    // While a security context is required, the answer goes back as it is: services information,
    // configuration objects and the DO service step are not handled here.
    if (m_request->IsSecurityContextRequired()) {
        return step.Return(hr);
    }
    // From here on the completion decides the command's result: a failure in it is returned even
    // though the server has opened the session.
    return step.Return(TAVXPLMCSASessionAnswer(*this).CompleteSession());
}

HRESULT TAVXPLMCSALoginExCmdHdlr::AddServiceInfo() {
    return TAVXPLMCSASessionAnswer(*this).AddServiceInfo();
}

HRESULT TAVXPLMCSALoginExCmdHdlr::ProcessLoginExResponse() {
    return TAVXPLMCSASessionAnswer(*this).ProcessLoginExResponse();
}

HRESULT TAVXPLMCSALoginExCmdHdlr::parseCommandData(const KORUnicodeString& json) {
    return TAVXPLMCSASessionAnswer(*this).parseCommandData(json);
}
