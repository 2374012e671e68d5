/*
 * Compares the total size of the files to download with a limit and, when it is exceeded, holds
 * the download back until the user answers. DetectAction takes limit and sizes from the process
 * cache, adds up the sizes, stores the table of objects in that cache and builds the warning. The
 * answer arrives later through ExecuteCommand or a direct call of AnswerSizeWarning. "OK" takes
 * the stored table back and continues with it, while "Cancel" marks the objects as skipped and
 * continues with an empty table. The cache entries are the only link between the two halves, so
 * both must use the same keys.
 */
#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheck.h"

#include "checkout/TAVXPLMCSACheckoutExFollowUp.h"
#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSACheckoutExMode.h"
#include "checkout/TAVXPLMCSALRDCache.h"
#include "checkout/TAVXPLMCSASimpleCache.h"
#include "checkout/TAVXPLMCSAStringListCache.h"
#include "checkout/TAVXPLMCSAXmlNodeCache.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheck, TAVPLMCSACmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheck, TAVIPLMCSACmdHdlr)

HRESULT TAVXPLMCSACheckoutExActionFileSizeCheckBase::CreateTextNode(const KORUnicodeString& tag,
                                                                    const KORUnicodeString& text,
                                                                    KORIDOMElement& parent,
                                                                    KORIDOMElement& element) {
    // The element is attached to the parent before its text is set, so a failure to set the text
    // leaves an element behind in the parent.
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
    return step.Return(AnswerSizeWarning(*this, false));
}

// Static, with the handler passed in, so that another command handler can have the same answer
// processed on its own request. The conversation is checked before the user's input is read, so a
// failed check ends the call before "Cancel" can change the skipped list.
HRESULT TAVXPLMCSACheckoutExActionFileSizeCheck::AnswerSizeWarning(TAVPLMCSACmdHdlr& owner,
                                                                   bool generic) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionFileSizeCheck::AnswerSizeWarning");
    const KORIDOMElement root = owner.GetRequestObject()->GetRootElement();
    if (root.IsNull()) {
        return step.Return(
            TAVXPLMCSACheckoutExFollowUp::Fail(owner, "the request is empty", E_INVALIDARG));
    }
    // The user's answer continues a conversation kept in the cache of this process.
    HRESULT hr = TAVXPLMCSACheckoutExFollowUp::CheckConversation(
        owner, TAVXPLMCSACheckoutExKeys::CheckoutDataTable, generic);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    const KORIDOMElement info = root.GetFirstChildElement("info");
    const KORIDOMElement action =
        info.IsNull() ? KORIDOMElement() : info.GetFirstChildElement("action");
    if (action.IsNull()) {
        return step.Return(TAVXPLMCSACheckoutExFollowUp::Fail(
            owner, "Checkout failed: the answer to the size warning has no info/action",
            E_INVALIDARG));
    }
    // Blanks around the word and its case do not matter: " ok " counts as "OK". Other input, an
    // empty one included, ends in the error branch below.
    const KORUnicodeString input = action.GetAttribute("userinput").Trim();
    // Stays empty for "Cancel", which is how Continue is told that there is nothing to download.
    TAVXPLMCSAIdToXmlNodeMap table(53);
    if (input.EqualsIgnoreCase("OK")) {
        const TAVXPLMCSAIdToXmlNodeCache_var cached = TAVXPLMCSAIdToXmlNodeCache_var::Cast(
            TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::CheckoutDataTable));
        if (cached) {
            table = cached->Get();
        }
    } else if (input.EqualsIgnoreCase("Cancel")) {
        // Nothing is fetched; the answer lists every object with "download" "false".
        UpdateUserSkippedListInCache();
    } else {
        return step.Return(TAVXPLMCSACheckoutExFollowUp::Fail(
            owner,
            "Checkout failed: the answer to the size warning is \"" + input +
                "\", neither \"OK\" nor \"Cancel\"",
            E_INVALIDARG));
    }
    return step.Return(TAVXPLMCSACheckoutExFollowUp::Continue(owner, root, table, false));
}

// Takes the objects from the cached download command or, when there is none, from the cached
// expand response. With A already skipped and objects A, B, B in the list, the skipped list
// becomes A, B and only B counts as recent, because each cadid is checked against the growing
// list. Objects without a cadid are passed over.
HRESULT TAVXPLMCSACheckoutExActionFileSizeCheck::UpdateUserSkippedListInCache() {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExActionFileSizeCheck::UpdateUserSkippedListInCache");
    KORIDOMElement command;
    const TAVXPLMCSAXmlNodeCache_var download = TAVXPLMCSAXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::DownloadCommand));
    if (download) {
        command = download->Get();
    } else {
        const TAVXPLMCSAXmlNodeCache_var expand = TAVXPLMCSAXmlNodeCache_var::Cast(
            TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::ExpandResponseOldOpen));
        command = expand ? expand->Get() : KORIDOMElement();
    }
    const TAVXPLMCSAStringListCache_var old = TAVXPLMCSAStringListCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::UserSkippedCadidList));
    KORStringList skipped = old ? old->Get() : KORStringList();
    std::vector<KORUnicodeString> recent;
    const KORIDOMElement list = TAVXPLMCSACheckoutExMode::GetObjectList(command);
    for (KORIDOMElement object = list.IsNull() ? KORIDOMElement() : list.GetFirstChildElement();
         !object.IsNull(); object.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = object.GetAttribute("cadid");
        if (!cadid.IsEmpty() && !skipped.Contains(cadid)) {
            step.Trace("recentUserSkippedCadidList : %s", cadid.c_str());
            skipped.Append(cadid);
            recent.push_back(cadid);
        }
    }
    // Stored even when no object was added; the list then holds what was skipped before.
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::UserSkippedCadidList,
                             KORBaseUnknown_var(new TAVXPLMCSAStringListCache(skipped)));
    // Skipped objects keep their local repository data as it is.
    const TAVXPLMCSALRDCache_var records = TAVXPLMCSALRDCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::CadidLRDMap));
    if (records) {
        TAVXPLMCSALRDObjectDictionary map = records->Get();
        // Only the newly skipped cadids are erased here; those from earlier rounds are not visited
        // again.
        for (const KORUnicodeString& cadid : recent) {
            step.Trace("Removing LRD object from cadidLRDMap of cadid : %s", cadid.c_str());
            map.Erase(cadid);
        }
        TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::CadidLRDMap,
                                 KORBaseUnknown_var(new TAVXPLMCSALRDCache(map)));
    }
    // A missing object list is reported as a failure, but only after the caches have been written.
    return step.Return(list.IsNull() ? E_FAIL : S_OK);
}

// Success with a null answer means that no warning is needed; success with an answer means that
// the warning must be confirmed first. On the failures found here, problem holds the text for the
// user.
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
        // The cached command replaces the request, both as the source of the limit and as the
        // source of the attributes copied into the warning. Without it the request stays in use
        // and the limit comes from its own cache entry.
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
    // Read where they are held, without a copy.
    const TAVXPLMCSAFileSizeMap none;
    // The references lead into the cached objects or to the local empty map, so sizeCache,
    // cadidCache and none must stay in scope until the total has been computed.
    const TAVXPLMCSAFileSizeMap& sizes = sizeCache ? sizeCache->View() : none;
    const TAVXPLMCSAFileSizeCache_var cadidCache = TAVXPLMCSAFileSizeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::CadidFileSizeMap));
    const TAVXPLMCSAFileSizeMap& byCadid = cadidCache ? cadidCache->View() : none;
    limitText = limitText.Trim();
    // An empty limit means no check, and without sizes there is nothing to compare. A limit of "0"
    // is not empty: any total above zero then raises the warning.
    if (limitText.IsEmpty() || (sizes.IsEmpty() && byCadid.IsEmpty())) {
        return step.Return(S_OK);
    }
    const std::int64_t limit = TAVXPLMCSACheckoutExMode::ParseSize(limitText);
    if (limit < 0) {
        problem = "the size limit \"" + limitText + "\" is not a number of bytes";
        return step.Return(E_INVALIDARG);
    }
    const std::int64_t total = GetTotalFileSize(table, sizes, &byCadid);
    step.Trace("totalFileSize : %lld", static_cast<long long>(total));
    step.Trace("maxSizeLimit : %lld", static_cast<long long>(limit));
    // A total equal to the limit passes: with a limit of 1000, 1000 bytes go through and 1001
    // raise the warning.
    if (total <= limit) {
        return step.Return(S_OK);
    }
    // Stored only when a warning is due, and before it is built, since the "OK" branch of
    // AnswerSizeWarning reads the table from this key.
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::CheckoutDataTable,
                             KORBaseUnknown_var(new TAVXPLMCSAIdToXmlNodeCache(table)));
    step.Trace("Creating file size warning respoonse");
    const HRESULT hr = CreateSizeWarningResponse(command, total, answer);
    if (FAILED(hr)) {
        problem = "the size warning could not be built";
        // CreateSizeWarningResponse hands over its root even when it fails, so the partial answer
        // is cleared here; otherwise a caller could take it for a valid warning.
        answer = KORIDOMElement();
    }
    return step.Return(hr);
}

// Adds up the sizes of the table's objects. Objects without an entry, or whose size is not above
// zero, add nothing: 1000, no entry and 500 give 1500.
std::int64_t
TAVXPLMCSACheckoutExActionFileSizeCheck::GetTotalFileSize(const TAVXPLMCSAIdToXmlNodeMap& table,
                                                          const TAVXPLMCSAFileSizeMap& sizes,
                                                          const TAVXPLMCSAFileSizeMap* byCadid) {
    std::int64_t total = 0;
    for (const auto& [cadid, object] : table) {
        const TAVXPLMCSAFileSize* entry = byCadid ? byCadid->Lookup(cadid) : nullptr;
        // The phid is tried only when the cadid has no entry at all; an entry whose size cannot be
        // used does not lead to a second lookup.
        if (!entry) {
            entry = sizes.Lookup(object.GetAttribute("phid"));
        }
        if (!entry) {
            continue;
        }
        const std::int64_t size = TAVXPLMCSACheckoutExMode::ParseSize(
            entry->Find(TAVXPLMCSACheckoutExKeys::AuthFileSize));
        // The subtraction tests for overflow before the addition, as signed overflow is undefined.
        // Testing for a positive size first keeps the subtraction itself in range. A size that no
        // longer fits is left out and the total keeps its value.
        if (size > 0 && total <= INT64_MAX - size) {
            total += size;
        }
    }
    return total;
}

// Marks the response as a question to the user and copies the identifying attributes of the
// command. "cse" is written even when empty, while the four in the loop are left out when the
// command has no value for them.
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

// Builds a response element with an info child, which holds a reason element. The total appears
// twice: inside the message for the user and alone in "totalfilesize", so a reader of the response
// need not take it out of the text. A total of 1500 gives a message ending in "1500" and the
// attribute "1500".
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
    // The attributes are set only once the reason element exists and has its text.
    if (SUCCEEDED(hr)) {
        reason.SetAttribute("id", "OMRADownloadLimitExceeded");
        hr = reason.SetAttribute("totalfilesize", totalText.view());
    }
    answer = root;
    return step.Return(hr);
}
