#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheck.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSACheckoutExMode.h"
#include "checkout/TAVXPLMCSASimpleCache.h"
#include "checkout/TAVXPLMCSAXmlNodeCache.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheck, TAVPLMCSACmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheck, TAVIPLMCSACmdHdlr)

HRESULT TAVXPLMCSACheckoutExActionFileSizeCheckBase::CreateTextNode(const KORUnicodeString& tag,
                                                                    const KORUnicodeString& text,
                                                                    KORIDOMElement& parent,
                                                                    KORIDOMElement& element) {
    element = parent.AppendNewElement(tag.view());
    if (element.IsNull()) {
        return E_FAIL;
    }
    return element.SetTextContent(text.view());
}

TAVXPLMCSACheckoutExActionFileSizeCheck::TAVXPLMCSACheckoutExActionFileSizeCheck() {
    SetServerCommandName("handleSearchCommand"); // never sent
}

HRESULT TAVXPLMCSACheckoutExActionFileSizeCheck::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionFileSizeCheck::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    // The user's answer to a size warning continues a conversation kept in the cache.
    const bool present =
        TAVPLMCSACache::IsKeyPresentInCache(TAVXPLMCSACheckoutExKeys::CheckoutDataTable);
    const KORUnicodeString message =
        present ? KORUnicodeString("the answer to a size warning is not handled by this version")
                : KORUnicodeString("no check-out in progress");
    CreateFailureResponseContent(message, "", true);
    return step.Return(E_FAIL);
}

HRESULT TAVXPLMCSACheckoutExActionFileSizeCheck::DetectAction(const KORIDOMElement& request,
                                                              const TAVXPLMCSAIdToXmlNodeMap& table,
                                                              KORIDOMElement& answer,
                                                              KORUnicodeString& problem) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionFileSizeCheck::DetectAction");
    answer = KORIDOMElement();
    KORUnicodeString limitText;
    KORIDOMElement command = request;
    const TAVXPLMCSAXmlNodeCache_var download = TAVXPLMCSAXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::DownloadCommand));
    if (download) {
        command = download->Get();
        limitText = command.GetAttribute("maxsizelimit");
    } else {
        const TAVXPLMCSASimpleCache_var cached = TAVXPLMCSASimpleCache_var::Cast(
            TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::MaxSizeLimitOldOpen));
        if (cached) {
            limitText = cached->Get().Find(TAVXPLMCSACheckoutExKeys::MaxSizeLimitOldOpen);
        }
    }
    const TAVXPLMCSAFileSizeCache_var sizeCache = TAVXPLMCSAFileSizeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap));
    const TAVXPLMCSAFileSizeMap sizes = sizeCache ? sizeCache->Get() : TAVXPLMCSAFileSizeMap();
    limitText = limitText.Trim();
    if (limitText.IsEmpty() || sizes.IsEmpty()) {
        return step.Return(S_OK);
    }
    const std::int64_t limit = TAVXPLMCSACheckoutExMode::ParseSize(limitText);
    if (limit < 0) {
        problem = "the size limit \"" + limitText + "\" is not a number of bytes";
        return step.Return(E_INVALIDARG);
    }
    const std::int64_t total = GetTotalFileSize(table, sizes);
    step.Trace("totalFileSize : %lld", static_cast<long long>(total));
    step.Trace("maxSizeLimit : %lld", static_cast<long long>(limit));
    if (total <= limit) {
        return step.Return(S_OK);
    }
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::CheckoutDataTable,
                             KORBaseUnknown_var(new TAVXPLMCSAIdToXmlNodeCache(table)));
    step.Trace("Creating file size warning respoonse");
    const HRESULT hr = CreateSizeWarningResponse(command, total, answer);
    if (FAILED(hr)) {
        problem = "the size warning could not be built";
        answer = KORIDOMElement();
    }
    return step.Return(hr);
}

std::int64_t
TAVXPLMCSACheckoutExActionFileSizeCheck::GetTotalFileSize(const TAVXPLMCSAIdToXmlNodeMap& table,
                                                          const TAVXPLMCSAFileSizeMap& sizes) {
    std::int64_t total = 0;
    for (const auto& [cadid, object] : table) {
        const KORStringDictionary* entry = sizes.Lookup(object.GetAttribute("phid"));
        if (!entry) {
            continue;
        }
        const std::int64_t size = TAVXPLMCSACheckoutExMode::ParseSize(
            entry->Find(TAVXPLMCSACheckoutExKeys::AuthFileSize));
        if (size > 0 && total <= INT64_MAX - size) {
            total += size;
        }
    }
    return total;
}

HRESULT
TAVXPLMCSACheckoutExActionFileSizeCheck::AddCommandNodeAttributes(const KORIDOMElement& command,
                                                                  KORIDOMElement& root) {
    root.SetAttribute("result", "request");
    root.SetAttribute("cname", "checkoutEx");
    root.SetAttribute("cse", command.GetAttributeView("cse"));
    root.SetAttribute("action", "fileSizeCheck");
    root.SetAttribute("cancelcheckout", "false");
    for (const char* name : {"transactionid", "iid", "ver", "csever"}) {
        const std::string_view value = command.GetAttributeView(name);
        if (!value.empty()) {
            root.SetAttribute(name, value);
        }
    }
    return S_OK;
}

HRESULT TAVXPLMCSACheckoutExActionFileSizeCheck::CreateSizeWarningResponse(
    const KORIDOMElement& command, std::int64_t total, KORIDOMElement& answer) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExActionFileSizeCheck::CreateSizeWarningResponse");
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement root = document.CreateDocumentElement("response");
    AddCommandNodeAttributes(command, root);
    KORIDOMElement info = root.AppendNewElement("info");
    const KORUnicodeString totalText = KORUnicodeString::FromInt64(total);
    const KORUnicodeString message =
        "Download limit exceeded. Total download file size in bytes is : " + totalText;
    step.Trace("Creating warning text node with message : %s", message.c_str());
    KORIDOMElement reason;
    HRESULT hr = CreateTextNode("reason", message, info, reason);
    if (SUCCEEDED(hr)) {
        reason.SetAttribute("id", "OMRADownloadLimitExceeded");
        hr = reason.SetAttribute("totalfilesize", totalText.view());
    }
    answer = root;
    return step.Return(hr);
}
