/*
 * Carries the contents of a successful log-in answer over into the client context. CompleteSession
 * sets the order: fetch the services information, read the configuration objects and command data
 * from the answer, then prepare the DO service response if that service has left its port file.
 * All steps work on the context and response of m_handler, so the handler must have received the
 * server's answer before they run. Only the second step can make the completion fail.
 */
#include "session/TAVXPLMCSASessionAnswer.h"

#include "host/KOROmxJson.h"
#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVPLMCSAServiceInfo.h"
#include "host/TAVPLMCSASystemUtils.h"

TAVPLMCSA_TRACE_CHANNELS()

HRESULT TAVXPLMCSASessionAnswer::CompleteSession() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSASessionAnswer::CompleteSession");
    // The session is open even without services information, so a failure is only traced. With
    // neither a registry URL nor a Concourse URL, for example, AddServiceInfo gives E_INVALIDARG
    // and the log-in still goes on.
    if (FAILED(AddServiceInfo())) {
        step.Trace("Failed to add services information as part of final login response.");
    }
    const HRESULT hr = ProcessLoginExResponse();
    if (FAILED(hr)) {
        step.Trace(" Failed while processing LoginEx response.");
        return step.Return(hr);
    }
    return step.Return(HandOverToDoService(hr));
}

// Fetches the services information, stores it in the context and then shows it in the response.
// The context comes first, so later commands have the services even when the response cannot take
// the element.
HRESULT TAVXPLMCSASessionAnswer::AddServiceInfo() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSASessionAnswer::AddServiceInfo");
    const TAVIPLMCSAClientContext_var context = m_handler.GetClientContext();
    const TAVPLMCSAResponse_var response = m_handler.GetResponseObject();
    if (!context || !response) {
        return step.Return(E_INVALIDARG);
    }
    KORIDOMElement root = response->GetDocument().GetDocumentElement();
    if (!root.IsNull()) {
        // The services element of an earlier answer is replaced, not repeated.
        const KORIDOMElement earlier = root.FindFirstDescendant("services_info");
        // Removal goes through the parent, since the element can lie at any depth below the root.
        // It happens before the request is sent, so if that fails the response has no outdated
        // element, while the context keeps its earlier services.
        if (!earlier.IsNull()) {
            earlier.GetParentNode().ToElement().RemoveChild(earlier);
        }
    }

    const KORUnicodeString registryUrl = context->GetRegistryUrl();
    // This flag chooses the URL and also tells Initialize which kind of answer to read, so the two
    // must stay in step. On the Concourse path the tenant stays empty.
    const bool fromRegistry = !registryUrl.IsEmpty();
    KORUnicodeString tenant;
    KORUnicodeString url;
    if (!fromRegistry) {
        const KORUnicodeString concourseUrl = context->GetConcourseURL();
        step.Trace(" ConcourseURL : %s", concourseUrl.c_str());
        if (concourseUrl.IsEmpty()) {
            return step.Return(E_INVALIDARG);
        }
        url = concourseUrl + "/api/v1/services";
    } else {
        tenant = context->GetTenant();
        step.Trace(" Registry URL : %s", registryUrl.c_str());
        step.Trace(" Tenant ID : %s", tenant.c_str());
        // The tenant has to be encoded: with a raw "a&b" the id would end at "a" and "b" would
        // begin another query parameter.
        url = registryUrl +
              "/api/v1/platform/instance?id=" + TAVPLMCSAClientUtils::EncodeString(tenant);
    }
    step.Trace(" Using service information web-service URL : %s", url.c_str());

    KORUnicodeString answer;
    HRESULT hr = m_handler.SendGetRequestToServer(url, answer);
    if (FAILED(hr)) {
        step.Trace(" Failed to get services information from server.");
        return step.Return(hr);
    }
    TAVPLMCSAServiceInfo_var services(new TAVPLMCSAServiceInfo());
    hr = services->Initialize(answer, fromRegistry, tenant);
    if (FAILED(hr)) {
        // An empty or invalid answer never replaces what the context has.
        step.Trace(" Failed: the services information is not valid JSON.");
        return step.Return(hr);
    }
    context->SetServicesInfo(services);

    KORIDOMElement info = root.IsNull() ? KORIDOMElement() : root.FindFirstDescendant("info");
    if (info.IsNull()) {
        step.Trace(" No info element in the response: services_info not added.");
        // S_FALSE is a success code, so the FAILED test in CompleteSession does not report this
        // case as an error; the context already has the services.
        return step.Return(S_FALSE);
    }
    // CreateCDATANode: the answer text, verbatim, as CDATA (split where it holds "]]>").
    KORIDOMElement element = info.AppendNewElement("services_info");
    hr = element.AppendCDATA(answer.view());
    step.Trace(" CreateCDATANode result 0x%08X", static_cast<unsigned>(hr));
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // The response text and Response.xml show the services information as well.
    return step.Return(response->Publish(response->GetDocument()));
}

// Fails only when the context, the response or its root element is missing. A configuration that
// cannot be initialized is skipped, and the result of the command data is not looked at, so a
// partly usable answer still completes the log-in.
HRESULT TAVXPLMCSASessionAnswer::ProcessLoginExResponse() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSASessionAnswer::ProcessLoginExResponse");
    const TAVIPLMCSAClientContext_var context = m_handler.GetClientContext();
    const TAVPLMCSAResponse_var response = m_handler.GetResponseObject();
    if (!context || !response) {
        return step.Return(E_INVALIDARG);
    }
    const KORIDOMElement root = response->GetDocument().GetDocumentElement();
    if (root.IsNull()) {
        step.Trace(" Failed to get Root Tag Element of the Server Response.");
        return step.Return(E_FAIL);
    }
    const KORUnicodeString integration = context->GetIntegrationName();
    // One global configuration object per integration of the answer, kept as a copy.
    for (const KORIDOMElement& config : root.GetElementsByTagName("globalconfig")) {
        TAVIPLMCSAGlobalConfigObject_var gco(new TAVIPLMCSAGlobalConfigObject());
        if (SUCCEEDED(gco->Initialize(config))) {
            KORUnicodeString name = config.GetAttribute("integration");
            // The context's own spelling wins: if the answer says "ABC" and the context "Abc", the
            // object is stored under "Abc", the name the context itself goes by.
            if (name.EqualsIgnoreCase(integration.view())) {
                name = integration;
            }
            context->SetGCODetails(name, gco);
        }
    }
    // Unlike the global configurations, only the first "localconfig" element is used.
    const KORIDOMElement local = root.FindFirstDescendant("localconfig");
    if (!local.IsNull()) {
        TAVIPLMCSALocalConfigObject_var lco(new TAVIPLMCSALocalConfigObject());
        if (SUCCEEDED(lco->Initialize(local))) {
            context->SetLCODetails(lco);
        }
    }
    const KORIDOMElement data = response->GetCommandDataNode();
    const KORIDOMNode first = data.IsNull() ? KORIDOMNode() : data.GetFirstChild();
    // Only the first child is looked at, and it must be a CDATA section with content; command data
    // that begins with a plain text node is passed over.
    if (first.GetNodeType() == KORDOMNodeType::CData && !first.GetNodeValue().IsEmpty()) {
        parseCommandData(first.GetNodeValue());
    }
    return step.Return(S_OK);
}

// Reads the "response" array of the command data and hands the integration names found in its
// entries to the context. An entry whose "LIN_LRDOFF_UPSINTEGS" array holds "A" and "B" gives a
// list of those two, in that order.
HRESULT TAVXPLMCSASessionAnswer::parseCommandData(const KORUnicodeString& json) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSASessionAnswer::parseCommandData");
    KOROmxJsonValue value;
    HRESULT hr = KOROmxJson::Parse(json, value);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    const KOROmxJsonObject block = value.ToObject();
    if (!block.IsValid() || block.Size() == 0) {
        return step.Return(E_FAIL);
    }
    const KOROmxJsonArray results = block.Get("response").ToArray();
    if (!results.IsValid()) {
        return step.Return(E_FAIL);
    }
    hr = S_OK;
    // These JSON arrays count from 1, so the loop includes Size(): with two entries it reads 1 and
    // 2. The inner loop follows the same rule.
    for (std::size_t i = 1; i <= results.Size(); ++i) {
        const KOROmxJsonObject entry = results.Get(i).ToObject();
        if (!entry.IsValid() || entry.Size() == 0) {
            continue;
        }
        const KOROmxJsonArray names = entry.Get("LIN_LRDOFF_UPSINTEGS").ToArray();
        hr = names.IsValid() ? S_OK : E_FAIL;
        if (!names.IsValid() || names.Size() == 0) {
            continue;
        }
        KORStringList list;
        for (std::size_t n = 1; n <= names.Size(); ++n) {
            list.Append(names.GetString(n));
        }
        // Reached only with at least one name; an empty array leaves the context's list alone.
        m_handler.GetClientContext()->SetLRDDisabledIntegrations(list);
    }
    return step.Return(hr);
}

// Takes the port file's existence as the sign that the DO service is running. Without the file the
// given result is passed through; with it the result is S_OK even if preparing the service's
// response fails, because the log-in itself has succeeded.
HRESULT TAVXPLMCSASessionAnswer::HandOverToDoService(HRESULT result) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSASessionAnswer::HandOverToDoService");
    const KORUnicodeString portFile = TAVPLMCSAClientUtils::GetDOServicePortFilePath();
    if (!TAVPLMCSASystemUtils::Exists(portFile)) {
        step.Trace(" DO Service Port file path i.e. %s is not found on disk.", portFile.c_str());
        return step.Return(result);
    }
    step.Trace(" DO Service Server Socket is running at : %s", portFile.c_str());
    if (FAILED(m_handler.PrepareDoServiceResponse())) {
        step.Trace(" Failed while preparing DO Service Information Response.");
    }
    return step.Return(S_OK);
}
