#include "checkout/TAVXPLMCSACheckoutExOneStepDownload.h"

#include "checkout/TAVXPLMCSACheckoutExFactory.h"
#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSASimpleCache.h"
#include "checkout/TAVXPLMCSAXmlNodeCache.h"

#include <utility>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExOneStepDownload, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExOneStepDownload, TAVIPLMCSACmdHdlr)

TAVXPLMCSACheckoutExOneStepDownload::TAVXPLMCSACheckoutExOneStepDownload() {
    SetServerCommandName("handleCheckoutExCommandWithExpand");
}

HRESULT TAVXPLMCSACheckoutExOneStepDownload::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExOneStepDownload::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    g_tracePCS.Trace("CHECKOUT_START");
    TAVXPLMCSACheckoutExKeys::RemoveConversation();
    const KORIDOMElement request = m_request->GetRootElement();
    if (GetObjectList(request).IsNull()) {
        const KORUnicodeString message = "Checkout failed: the request has no cadobjectlist";
        m_response->SetErrorMessage(message);
        CreateFailureResponseContent(message, "", true);
        return step.Return(E_INVALIDARG);
    }
    HRESULT hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    if (!m_response->GetState().EqualsIgnoreCase(TAVXPLMCSACheckoutExKeys::StateSuccessful)) {
        // The server's failure stands as the answer; nothing is fetched.
        step.Trace(" the expand answer is in state %s", m_response->GetState().c_str());
        return step.Return(E_FAIL);
    }
    // The expand answer was published (so a response that cannot be written fails before any
    // file changes); its text is not the check-out's answer, which replaces it, and goes now.
    m_response->TakeResponseText();
    SetModeClientContext(m_clientContext);
    KORStringDictionary limit(1);
    limit.Insert(TAVXPLMCSACheckoutExKeys::MaxSizeLimitOldOpen,
                 request.GetAttribute("maxsizelimit"));
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::MaxSizeLimitOldOpen,
                             KORBaseUnknown_var(new TAVXPLMCSASimpleCache(limit)));
    // The cache holds the expand answer itself; the response lets go of it.
    const TAVXPLMCSAXmlNodeCache_var expand(
        new TAVXPLMCSAXmlNodeCache(m_response->GetRootNode(), TAVXPLMCSAXmlNodeCache::Hold::Adopt));
    m_response->SetDocument(KORIDOMDocument());
    TAVXPLMCSAFileSizeMap sizes(53);
    GetFileSizeMap(expand->Get(), sizes);
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap,
                             KORBaseUnknown_var(new TAVXPLMCSAFileSizeCache(std::move(sizes))));
    updateInputXMLWithCadId(expand->Get());
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::ExpandResponseOldOpen,
                             KORBaseUnknown_var(expand));

    KORVar<TAVXPLMCSACheckoutExModeDownload> download;
    hr = TAVXPLMCSACheckoutExFactory::GetCheckoutExDownloadInstance(*this, download);
    if (FAILED(hr)) {
        TAVXPLMCSACheckoutExKeys::RemoveConversation();
        return step.Return(PublishFailure("Checkout failed: no download mode", hr));
    }
    download->SetOneStep(true);
    hr = download->InitServerRequest();
    if (FAILED(hr)) {
        TAVXPLMCSACheckoutExKeys::RemoveConversation();
        g_tracePCS.Trace("CHECKOUT_END");
        return step.Return(PublishFailure("Checkout failed: the download could not start", hr));
    }
    hr = download->ExecuteCommand();
    g_tracePCS.Trace("CHECKOUT_END");
    return step.Return(hr);
}
