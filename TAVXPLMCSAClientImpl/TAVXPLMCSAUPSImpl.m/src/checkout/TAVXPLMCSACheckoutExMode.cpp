/*
 * Holds the XML, cache and path steps that the check-out modes share. Most of them start from the
 * object list that GetObjectList finds in a request or answer: objects without a cadid are
 * numbered, and records and sizes are merged into the process-wide cache under their phid. The
 * sizes come from attributes that FilterAndUpdateAttributesInResponse removes, so prepareCache has
 * to see a response before that filter does. Two further methods put the command's attributes on a
 * "response" root, one in a new document and one by renewing the root in place.
 */
#include "checkout/TAVXPLMCSACheckoutExMode.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSALRDCache.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSAPathUtils.h"
#include "host/TAVXPLMCSACADFileLocator.h"
#include "host/TAVXPLMCSARecognitionFactory.h"

#include <set>
#include <utility>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

KORIDOMElement TAVXPLMCSACheckoutExMode::GetObjectList(const KORIDOMElement& node) {
    if (node.IsNull()) {
        return KORIDOMElement();
    }
    // The node itself may be the info element. A list inside info wins over one elsewhere in the
    // tree; only without such a list does the last line take the node itself or the first list
    // below it. If there is none, the result is a null element, which callers must test for.
    const KORIDOMElement info =
        node.GetTagName() == "info" ? node : node.FindFirstDescendant("info");
    if (!info.IsNull()) {
        const KORIDOMElement list = info.FindFirstDescendant("cadobjectlist");
        if (!list.IsNull()) {
            return list;
        }
    }
    return node.GetTagName() == "cadobjectlist" ? node : node.FindFirstDescendant("cadobjectlist");
}

HRESULT TAVXPLMCSACheckoutExMode::AddCommandNodeToResponse(const KORIDOMElement& command,
                                                           KORIDOMElement& element) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExMode::AddCommandNodeToResponse");
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement response = document.CreateDocumentElement("response");
    // Set before the command's attributes are applied, so a "result" attribute on the command
    // replaces "success".
    HRESULT hr = response.SetAttribute("result", "success");
    if (!command.IsNull()) {
        for (const KORUnicodeString& name : command.GetAttributeNames()) {
            hr = response.SetAttribute(name.view(), command.GetAttributeView(name.view()));
        }
    }
    // A null element is allowed and gives a response without children.
    if (!element.IsNull()) {
        for (KORIDOMNode child = element.GetFirstChild(); !child.IsNull();
             child = child.GetNextSibling()) {
            // Only element children are taken over; text and comments between them are left out.
            if (child.GetNodeType() == KORDOMNodeType::Element) {
                response.AppendChild(child);
            }
        }
    }
    // The caller's handle now refers to the new root in the new document, no longer to the element
    // passed in.
    element = response;
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckoutExMode::TakeCommandNodeIntoResponse(const KORIDOMElement& command,
                                                              KORIDOMElement& element) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExMode::TakeCommandNodeIntoResponse");
    KORIDOMDocument document = element.GetOwnerDocument();
    // Only a document's root can be renewed in place. A null element or one further down the tree
    // takes the route through a new document.
    if (element.IsNull() || !(element == document.GetDocumentElement())) {
        return step.Return(AddCommandNodeToResponse(command, element));
    }
    // The command may be the root that is about to go: its attributes are read first.
    std::vector<std::pair<KORUnicodeString, KORUnicodeString>> attributes;
    if (!command.IsNull()) {
        for (const KORUnicodeString& name : command.GetAttributeNames()) {
            attributes.emplace_back(name, command.GetAttribute(name.view()));
        }
    }
    // From here on neither the old root nor the command is read; what follows uses only the
    // attributes saved above.
    KORIDOMElement response = document.RenewDocumentElement("response");
    if (response.IsNull()) {
        return step.Return(E_FAIL);
    }
    HRESULT hr = response.SetAttribute("result", "success");
    // The order matters as in AddCommandNodeToResponse: a "result" saved from the command
    // overrides "success".
    for (const auto& [name, value] : attributes) {
        hr = response.SetAttribute(name.view(), value.view());
    }
    element = response;
    return step.Return(hr);
}

HRESULT
TAVXPLMCSACheckoutExMode::FilterAndUpdateAttributesInResponse(const KORIDOMElement& request,
                                                              const KORIDOMElement& response) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExMode::FilterAndUpdateAttributesInResponse");
    (void)request; // no integration list fills the stamp rule, so it removes nothing
    const KORIDOMElement list = GetObjectList(response);
    if (list.IsNull()) {
        return step.Return(E_FAIL);
    }
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement()) {
        // GetFileSizeMap reads this attribute. Were it removed first, the map would hold blank
        // sizes, which ParseSize reports as -1, not known.
        object.RemoveAttribute("authfilesize");
        object.RemoveAttribute("visufilesize");
    }
    return step.Return(S_OK);
}

bool TAVXPLMCSACheckoutExMode::isDownloadOperation(const KORIDOMElement& request) {
    // The letter case is ignored, and a request with a missing or different mode does not count as
    // a download.
    const KORUnicodeString mode = request.GetAttribute("mode");
    const bool download =
        mode.EqualsIgnoreCase("download") || mode.EqualsIgnoreCase("genericdownload");
    g_traceDetails.Trace("TAVXPLMCSACheckoutExMode::isDownloadOperation %d", download ? 1 : 0);
    return download;
}

HRESULT TAVXPLMCSACheckoutExMode::prepareCache(const KORIDOMElement& request,
                                               const KORIDOMElement& response) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExMode::prepareCache");
    // The context supplies both the integration name and the recognition handler, so it must be
    // set before this call.
    if (!m_modeContext) {
        return step.Return(E_INVALIDARG);
    }
    const KORUnicodeString integration = m_modeContext->GetIntegrationName();
    TAVXIPLMCSARecognitionHandler_var handler;
    HRESULT hr = TAVXPLMCSARecognitionFactory(m_modeContext)
                     .GetRecognitionHandler(integration, m_modeContext->GetGCODetails(integration),
                                            request, handler);
    if (FAILED(hr) || !handler) {
        // A success code without a handler is turned into E_FAIL, so callers do not take it for a
        // filled cache.
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    TAVXPLMCSALRDObjectDictionary records(53);
    // The records are read before the cache is touched, so a failure up to here leaves both cached
    // maps as they were.
    hr = handler->GetLRDObjectsFromNode(response, records);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // Merge: the cached map plus the new entries, in a new cache object.
    TAVXPLMCSALRDCache_var oldRecords = TAVXPLMCSALRDCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidLRDMap));
    // Without a cached map the new one is the merge: it moves into the cache, not copied.
    TAVXPLMCSALRDObjectDictionary mergedRecords =
        oldRecords ? oldRecords->Get() : std::move(records);
    // With no cached map, records has just been moved from and must not be read; the loop runs
    // only when it is still intact.
    if (oldRecords) {
        for (const auto& [key, value] : records) {
            mergedRecords.Insert(key, value);
        }
    }
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::PhidLRDMap,
                             KORBaseUnknown_var(new TAVXPLMCSALRDCache(std::move(mergedRecords))));
    TAVXPLMCSAFileSizeMap sizes(53);
    hr = GetFileSizeMap(response, sizes);
    // This return comes after the merged records went into the cache; the cached size map is still
    // the previous one.
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    step.Trace("Adding phidFileSizeMap in cache ");
    TAVXPLMCSAFileSizeCache_var oldSizes = TAVXPLMCSAFileSizeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap));
    // Merged the same way as the records: cached sizes for A and B and new ones for B and C give a
    // map with A, B and C.
    TAVXPLMCSAFileSizeMap mergedSizes = oldSizes ? oldSizes->Get() : std::move(sizes);
    if (oldSizes) {
        for (const auto& [key, value] : sizes) {
            mergedSizes.Insert(key, value);
        }
    }
    TAVPLMCSACache::AddCache(
        TAVXPLMCSACheckoutExKeys::PhidFileSizeMap,
        KORBaseUnknown_var(new TAVXPLMCSAFileSizeCache(std::move(mergedSizes))));
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckoutExMode::updateInputXMLWithCadId(const KORIDOMElement& node) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExMode::updateInputXMLWithCadId");
    // No node means nothing to number and counts as success, whereas a node without an object list
    // is a failure.
    if (node.IsNull()) {
        return step.Return(S_OK);
    }
    const KORIDOMElement list = GetObjectList(node);
    if (list.IsNull()) {
        return step.Return(E_FAIL);
    }
    // Most answers number every object already: then there is nothing to number.
    bool unnumbered = false;
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull() && !unnumbered;
         object.MoveToNextSiblingElement()) {
        unnumbered = object.GetAttributeView("cadid").empty();
    }
    if (!unnumbered) {
        return step.Return(S_OK);
    }
    // Every cadid in use is collected before the first new one is given out; otherwise a new
    // number could repeat one that stands later in the list.
    std::set<std::string> used;
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement()) {
        const std::string_view cadid = object.GetAttributeView("cadid");
        if (!cadid.empty()) {
            used.emplace(cadid);
        }
    }
    std::uint64_t next = 0;
    HRESULT hr = S_OK;
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement()) {
        if (!object.GetAttributeView("cadid").empty()) {
            continue;
        }
        // Takes the lowest free number. With the cadids "0", blank, "2", blank, the first blank
        // skips 0 and gets "1"; the second skips 2 and gets "3".
        while (used.count(std::to_string(next))) {
            ++next;
        }
        // Moving next on after each use keeps the new numbers distinct, so they need not be added
        // to the used set.
        const std::string cadid = std::to_string(next++);
        step.Trace("Setting cadid on node as : %s", cadid.c_str());
        hr = object.SetAttribute("cadid", cadid);
        // Stops at the first failure; objects numbered before it keep their new cadid.
        if (FAILED(hr)) {
            return step.Return(hr);
        }
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckoutExMode::GetFileSizeMap(const KORIDOMElement& node,
                                                 TAVXPLMCSAFileSizeMap& sizes) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExMode::GetFileSizeMap");
    const KORIDOMElement list = GetObjectList(node);
    if (list.IsNull()) {
        return step.Return(E_FAIL);
    }
    // Room for every object at once: a map grown entry by entry keeps up to twice its room.
    std::size_t count = 0;
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement()) {
        ++count;
    }
    // Entries already in the map are counted too: ten present and five objects in the list reserve
    // room for fifteen.
    sizes.Reserve(sizes.Size() + count);
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement()) {
        const KORUnicodeString phid = object.GetAttribute("phid");
        // The phid is the key of the map, so an object without one cannot be entered and is passed
        // over without an error.
        if (phid.IsEmpty()) {
            continue;
        }
        TAVXPLMCSAFileSize entry;
        // The size stays text here and is stored even when blank; an authfilesize of "2048" gives
        // the inner entry authfilesize -> "2048".
        entry.Insert(TAVXPLMCSACheckoutExKeys::AuthFileSize, object.GetAttribute("authfilesize"));
        sizes.Insert(phid, std::move(entry));
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckoutExMode::ResolveLocation(const KORIDOMElement& object,
                                                  const KORUnicodeString& workingDirectory,
                                                  bool outside, KORUnicodeString& folder,
                                                  KORUnicodeString& problem,
                                                  const TAVPLMCSAFolderBound* inside) {
    const TAVXPLMCSACADFileLocator::Location location =
        TAVXPLMCSACADFileLocator::Locate(object, workingDirectory);
    // Cleared before the checks, so that after a failure the caller cannot go on with a folder
    // left from an earlier object. The problem text is written only on failure.
    folder.Clear();
    if (location.localFolder.IsEmpty()) {
        problem =
            "no folder for \"" + location.localName + "\" (no dirname and no workingdirectory)";
        return E_INVALIDARG;
    }
    if (!TAVXPLMCSACADFileLocator::IsAcceptable(location)) {
        problem = "the file name \"" + location.localName + "\" is not a plain name";
        return E_INVALIDARG;
    }
    // The bound applies only when the caller asks for it and a working directory is known. If
    // inside is given, it alone decides, so it must have been made for this same working
    // directory; otherwise the paths are compared directly. The test is on the full file path, not
    // just the folder.
    if (outside && !workingDirectory.IsEmpty() &&
        !(inside ? inside->Contains(location.filePath)
                 : TAVPLMCSAPathUtils::IsInside(workingDirectory, location.filePath))) {
        problem = "the folder of \"" + location.localName + "\" lies outside the working directory";
        return E_INVALIDARG;
    }
    folder = location.localFolder;
    return S_OK;
}

std::int64_t TAVXPLMCSACheckoutExMode::ParseSize(const KORUnicodeString& text) {
    std::int64_t value = -1;
    const KORUnicodeString trimmed = text.Trim();
    // Blank text, text that ToInt64 refuses and negative numbers all become -1, the mark for a
    // size that is not known. " 2048 " gives 2048 after trimming, and "0" gives 0, which is a
    // known size.
    if (trimmed.IsEmpty() || !trimmed.ToInt64(value) || value < 0) {
        return -1;
    }
    return value;
}
