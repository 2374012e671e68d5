#include "overwrite/TAVXPLMCSACheckoutExActionOverwrite.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExActionOverwrite, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExActionOverwrite, TAVIPLMCSACmdHdlr)

HRESULT TAVXPLMCSACheckoutExActionOverwrite::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionOverwrite::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    // The user's answer to an overwrite warning continues a conversation kept in the cache.
    const bool present =
        TAVPLMCSACache::IsKeyPresentInCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable);
    const KORUnicodeString message =
        present
            ? KORUnicodeString("the answer to an overwrite warning is not handled by this version")
            : KORUnicodeString("no check-out in progress");
    CreateFailureResponseContent(message, "", true);
    return step.Return(E_FAIL);
}

HRESULT TAVXPLMCSACheckoutExActionOverwrite::DetectAction(const KORIDOMElement& request,
                                                          const TAVXPLMCSAIdToXmlNodeMap& objects,
                                                          KORIDOMElement& answer,
                                                          KORUnicodeString& problem) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionOverwrite::DetectAction");
    answer = KORIDOMElement();
    TAVXPLMCSAIdToXmlNodeMap missing(53);
    TAVXPLMCSAIdToXmlNodeMap overwrite(53);
    m_upToDate.Clear();
    HRESULT hr = GetSyncOverwriteInformation(objects, missing, overwrite, m_upToDate);
    if (FAILED(hr)) {
        problem = "the local files could not be compared with the server's";
        return step.Return(hr);
    }
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::FileNotPresentTable,
                             KORBaseUnknown_var(new TAVXPLMCSAIdToXmlNodeCache(missing)));
    if (overwrite.IsEmpty()) {
        return step.Return(S_OK);
    }
    step.Trace("Overwrite detected. Preparing overwrite response");
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable,
                             KORBaseUnknown_var(new TAVXPLMCSAIdToXmlNodeCache(overwrite)));
    hr = CreateOverwriteResponse(request, overwrite, answer);
    if (FAILED(hr)) {
        // No half-built warning: the command fails instead.
        problem = "the overwrite warning could not be built";
        answer = KORIDOMElement();
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckoutExActionOverwrite::CreateOverwriteResponse(
    const KORIDOMElement& request, const TAVXPLMCSAIdToXmlNodeMap& overwrite,
    KORIDOMElement& answer) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionOverwrite::CreateOverwriteResponse");
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement root = document.CreateDocumentElement("response");
    AddCommandNodeAttributes(request, root);
    root.SetAttribute("result", "request");
    root.SetAttribute("cancelcheckout", "false");
    KORIDOMElement info = root.AppendNewElement("info");
    if (info.IsNull()) {
        return step.Return(E_FAIL);
    }
    KORIDOMElement list = info.AppendNewElement("filelist");
    if (list.IsNull()) {
        return step.Return(E_FAIL);
    }
    HRESULT hr = S_OK;
    for (const auto& [cadid, object] : overwrite) {
        KORIDOMElement details = list.AppendNewElement("filedetails");
        const std::string_view oid = object.HasAttribute("oid") ? object.GetAttributeView("oid")
                                                                : object.GetAttributeView("phid");
        details.SetAttribute("busid", oid);
        details.SetAttribute("lid", oid);
        details.SetAttribute("phid", oid);
        details.SetAttribute("qvtype", object.GetAttributeView("qvtype"));
        details.SetAttribute("filename", object.GetAttributeView("filename"));
        details.SetAttribute("workingsetdir", object.GetAttributeView("dirname"));
        details.SetAttribute("selected", "false");
        hr = details.SetAttribute("cadid", cadid.view());
        if (FAILED(hr)) {
            return step.Return(hr);
        }
    }
    answer = root;
    return step.Return(hr);
}
