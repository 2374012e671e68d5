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
    // The expand answer is where the check-out starts, not its answer: it is published only
    // when it is the server's failure.
    KORIDOMDocument envelope;
    HRESULT hr = ExchangeServerCall(MakeServerCall(m_serverCommandName), envelope);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    if (!m_response->GetState().EqualsIgnoreCase(TAVXPLMCSACheckoutExKeys::StateSuccessful)) {
        // The server's failure stands as the answer; nothing is fetched.
        step.Trace(" the expand answer is in state %s", m_response->GetState().c_str());
        m_response->Publish(envelope);
        return step.Return(E_FAIL);
    }
    // The request's objects are what the expand asked for; from here the check-out reads the
    // expand answer and only the request's own attributes, so its object list goes (a
    // structure is otherwise held in both documents until the check-out ends).
    KORIDOMElement asked = GetObjectList(request);
    asked.RemoveAllChildren();
    // A response that cannot be written fails before any file changes: a short answer that
    // the check-out is under way is published now (the expand answer is not the check-out's
    // answer, and writing it out would cost as much as writing that), and the check-out's
    // answer replaces it.
    KORIDOMDocument progress = KORIDOMDocument::Create();
    KORIDOMElement progressRoot = progress.CreateDocumentElement("response");
    progressRoot.SetAttribute("cname", m_commandName.view());
    progressRoot.SetAttribute("result", "success");
    progressRoot.SetAttribute("state", TAVPLMCSA_STATE_INTERMEDIATE);
    hr = m_response->Publish(progress);
    if (FAILED(hr)) {
        step.Trace(" the response cannot be written");
        return step.Return(hr);
    }
    m_response->TakeResponseText();
    SetModeClientContext(m_clientContext);
    KORStringDictionary limit(1);
    limit.Insert(TAVXPLMCSACheckoutExKeys::MaxSizeLimitOldOpen,
                 request.GetAttribute("maxsizelimit"));
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::MaxSizeLimitOldOpen,
                             KORBaseUnknown_var(new TAVXPLMCSASimpleCache(limit)));
    // The cache holds the expand answer itself; nothing else keeps it.
    const TAVXPLMCSAXmlNodeCache_var expand(new TAVXPLMCSAXmlNodeCache(
        envelope.GetDocumentElement(), TAVXPLMCSAXmlNodeCache::Hold::Adopt));
    envelope = KORIDOMDocument();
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
