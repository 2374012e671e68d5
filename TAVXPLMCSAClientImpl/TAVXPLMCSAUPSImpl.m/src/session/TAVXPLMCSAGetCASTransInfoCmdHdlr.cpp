/*
 * Obtains a credential for one service and publishes it in the response. ExecuteCommand replaces
 * the inherited version: it takes the service URL from the request and the base URL from the
 * client context, passes both to GetCASTransientInfo and gives the result to
 * CreateResponseContent. Each step needs the one before it, so the first failure ends the command
 * and no credential is published.
 */
#include "session/TAVXPLMCSAGetCASTransInfoCmdHdlr.h"

#include "host/TAVPLMCSAUrl.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAGetCASTransInfoCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSAGetCASTransInfoCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSAGetCASTransInfoCmdHdlr::TAVXPLMCSAGetCASTransInfoCmdHdlr() {
    SetServerCommandName("isSessionAlive");
}

HRESULT TAVXPLMCSAGetCASTransInfoCmdHdlr::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAGetCASTransInfoCmdHdlr::InitServerRequest");
    const HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVPLMCSACmdHdlr::InitServerRequest");
        return step.Return(hr);
    }
    // These parameters come on top of those the base class prepares, so they are added only after
    // it has succeeded.
    AddRequestParameter("IsCreateContext", "false");
    AddRequestParameter("Command", GetServerCommandName());
    return step.Return(hr);
}

HRESULT TAVXPLMCSAGetCASTransInfoCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAGetCASTransInfoCmdHdlr::ExecuteCommand");
    if (!m_clientContext) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }

    KORUnicodeString serviceUrl;
    HRESULT hr = ParseRequestToGetServiceURL(serviceUrl);
    // The parser's finer codes end here: a service URL that is not http(s) gives E_INVALIDARG
    // there, but the command returns E_FAIL. The trace tells the cases apart.
    if (FAILED(hr) || serviceUrl.IsEmpty()) {
        step.Trace(" Failed in ParseRequestToGetServiceURL ");
        return step.Return(E_FAIL);
    }

    KORUnicodeString baseUrl = m_clientContext->GetRegistryUrl();
    step.Trace(" Registry URL : %s", baseUrl.c_str());
    // The registry URL takes precedence; the Concourse URL is asked for only when the registry URL
    // is empty, and the command fails when both are.
    if (baseUrl.IsEmpty()) {
        baseUrl = m_clientContext->GetConcourseURL();
        step.Trace(" ConcourseURL = %s", baseUrl.c_str());
        if (baseUrl.IsEmpty()) {
            step.Trace(" Input arguments does not contain ConcourseURL as argument.");
            return step.Return(E_FAIL);
        }
    }

    // The transient information is a credential: it is handed on, never traced.
    KORUnicodeString transientInfo;
    hr = GetCASTransientInfo(serviceUrl, baseUrl, transientInfo);
    // A success code with an empty text counts as a failure too, so that the integration does not
    // receive an empty "cas_transient" element as a success.
    if (FAILED(hr) || transientInfo.IsEmpty()) {
        step.Trace(" Failed in GetCASTransientInfo ");
        return step.Return(E_FAIL);
    }

    hr = CreateResponseContent(transientInfo);
    if (FAILED(hr)) {
        step.Trace(" Failed in CreateResponseContent ");
        return step.Return(E_FAIL);
    }
    return step.Return(hr);
}

// Writes serviceUrl only in its last step, after all checks, so a failing call leaves the caller's
// string as it was.
HRESULT
TAVXPLMCSAGetCASTransInfoCmdHdlr::ParseRequestToGetServiceURL(KORUnicodeString& serviceUrl) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAGetCASTransInfoCmdHdlr::ParseRequestToGetServiceURL");
    if (!m_request) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace("Failed in KORIDOMDocument::GetElementsByTagName : serviceurl");
        return step.Return(E_INVALIDARG);
    }
    // The document element itself may be the "serviceurl" element.
    const KORIDOMElement element =
        root.GetTagName() == "serviceurl" ? root : root.FindFirstDescendant("serviceurl");
    if (element.IsNull()) {
        step.Trace("Failed in KORIDOMNodeList::GetLength");
        return step.Return(E_FAIL);
    }
    // An element with no content at all fails here; one that holds only blanks passes this test
    // and fails below, when trimming leaves an empty text.
    if (element.GetFirstChild().IsNull()) {
        step.Trace("Failed in GetFirstChild");
        return step.Return(E_FAIL);
    }
    // A CDATA section or plain text, possibly surrounded by blanks and line breaks.
    const KORUnicodeString url = element.GetTextContent().Trim();
    if (url.IsEmpty()) {
        step.Trace(" Failed in KORIDOMCDATASection::GetData or EMPTY Service URL");
        return step.Return(E_FAIL);
    }
    // A relative path such as "/portal" is turned down here with E_INVALIDARG, while a missing or
    // empty element gives E_FAIL.
    if (!TAVPLMCSAUrl::IsHttpUrl(url)) {
        step.Trace(" Failed: the service URL is no absolute http(s) URL");
        return step.Return(E_INVALIDARG);
    }
    // The query can carry session data, so only the part before it is traced; the caller still
    // gets the full URL.
    step.Trace(" Service URL : %s", TAVPLMCSAUrl::WithoutQuery(url).c_str());
    serviceUrl = url;
    return step.Return(S_OK);
}

// Builds the answer from the outside in: the success envelope, then "info", then "cas_transient",
// which names "info" as its parent and so can only be added after it. The response is written
// last, and every return before that leaves the state at failed, although the envelope itself was
// created as a success.
HRESULT
TAVXPLMCSAGetCASTransInfoCmdHdlr::CreateResponseContent(const KORUnicodeString& transientInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAGetCASTransInfoCmdHdlr::CreateResponseContent");
    if (!m_clientContext || !m_request || !m_response) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    HRESULT hr = CreateSuccessResponseContent(false, "");
    // The state is set below, once the response is out.
    m_response->SetState(TAVPLMCSA_STATE_FAILED);
    if (FAILED(hr)) {
        step.Trace(" Failed in CreateSuccessResponseContent.");
        return step.Return(hr);
    }
    KORIDOMElement info;
    hr = AddTagToResponseContent("info", info, "", "", "");
    // A success code without an element is treated as a failure as well: hr would then still say
    // success, so E_FAIL is returned in its place.
    if (FAILED(hr) || info.IsNull()) {
        step.Trace(" Failed in AddTagToResponseContent.");
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    KORIDOMElement transient;
    hr = AddTagToResponseContent("cas_transient", transient, "info", "CDATA", transientInfo);
    if (FAILED(hr) || transient.IsNull()) {
        step.Trace(" Failed in AddTagToResponseContent.");
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    KORUnicodeString text;
    hr = WriteResponseContent(text);
    if (FAILED(hr)) {
        step.Trace(" Failed in WriteResponseContent.");
        return step.Return(hr);
    }
    m_response->SetState(TAVPLMCSA_STATE_SUCCESSFUL);
    return step.Return(hr);
}
