/*
 * Ends the session in a fixed order: probe the connection, send the log-out if the server answers,
 * forget the local session, write the answer. Failures on the way are traced at most, so the
 * caller can rely on the local session being dropped and on getting S_OK.
 */
#include "session/TAVXPLMCSALogoutCmdHdlr.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSALogoutCmdHdlr, TAVXPLMCSAAdapterCmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSALogoutCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSALogoutCmdHdlr::TAVXPLMCSALogoutCmdHdlr() {
    SetServerCommandName("handleLogoutCommand");
}

HRESULT TAVXPLMCSALogoutCmdHdlr::InitServerRequest() {
    const HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    AddRequestParameter("invalidatecurrenthttpsession", "true");
    return hr;
}

HRESULT TAVXPLMCSALogoutCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALogoutCmdHdlr::ExecuteCommand");
    const KORUnicodeString url = m_clientContext ? m_clientContext->GetURL() : KORUnicodeString();
    if (m_clientContext && m_request && m_response) {
        // The probe spares the log-out command a server that does not answer; the local steps
        // below run in both cases.
        if (SUCCEEDED(CheckServerConnection(url))) {
            step.Trace(" Server connection is alive.");
            // The result is deliberately not kept, because returning on a failure here would skip
            // forgetting the session.
            TAVPLMCSACmdHdlr::ExecuteCommand();
        } else {
            step.Trace(" Server connection is NOT alive.");
        }
    }
    // The session is over on this side whether or not the server heard of it.
    GetServerSession().ForgetSession();
    if (FAILED(CreateLogoutResponseContent())) {
        step.Trace(" Failed to write the log-out response.");
    }
    return step.Return(S_OK);
}

// Builds a new document instead of changing the server's answer. It has to run after the server
// command, whose own answer would otherwise take the place of this one in the response.
HRESULT TAVXPLMCSALogoutCmdHdlr::CreateLogoutResponseContent() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSALogoutCmdHdlr::CreateLogoutResponseContent");
    if (!m_response) {
        return step.Return(E_INVALIDARG);
    }
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement root = document.CreateDocumentElement("response");
    root.SetAttribute("cname", "logout");
    root.SetAttribute("iid", "1");
    root.SetAttribute("result", "success");
    root.SetTextContent("dologout");
    m_response->SetNode(root);
    // A missing folder is only traced; Publish is still called, and its result is the one
    // returned.
    if (m_response->GetRequestFolder().IsEmpty()) {
        step.Trace(" Failed to get actual request XML File Path : the response has no file");
    }
    // Text first, then the file: both carry the same bytes.
    const HRESULT hr = m_response->Publish(document);
    if (FAILED(hr)) {
        step.Trace(" Failed in KORIXMLDOMDocumentBuilder::WriteToFile for Server Response : ");
    }
    return step.Return(hr);
}
