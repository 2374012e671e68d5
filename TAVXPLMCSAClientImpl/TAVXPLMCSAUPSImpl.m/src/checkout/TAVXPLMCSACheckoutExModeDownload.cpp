#include "checkout/TAVXPLMCSACheckoutExModeDownload.h"

#include "checkout/TAVXPLMCSACheckoutExFactory.h"
#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSACheckoutExModeGenericDownload.h"
#include "checkout/TAVXPLMCSALRDCache.h"
#include "checkout/TAVXPLMCSASimpleCache.h"
#include "checkout/TAVXPLMCSAXmlNodeCache.h"
#include "host/TAVPLMCSAFCSError.h"
#include "host/TAVPLMCSAParallelFor.h"
#include "host/TAVXPLMCSACADFileLocator.h"
#include "host/TAVXPLMCSALRDObject.h"
#include "host/TAVXPLMCSARecognitionFactory.h"

#include <malloc.h>
#include <string_view>
#include <unordered_map>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// Objects whose records are made at a time.
constexpr std::size_t kRecordSlice = 1024;

} // namespace

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExModeDownload, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExModeDownload, TAVIPLMCSACmdHdlr)

TAVXPLMCSACheckoutExModeDownload::TAVXPLMCSACheckoutExModeDownload() {
    SetServerCommandName("handleSearchCommand"); // never sent
}

HRESULT TAVXPLMCSACheckoutExModeDownload::CollectObjects(const KORIDOMElement& node,
                                                         const KORUnicodeString& workingDirectory,
                                                         bool outside,
                                                         TAVXPLMCSAIdToXmlNodeMap& table,
                                                         KORStringDictionary& refused) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExModeDownload::CollectObjects");
    const KORIDOMElement list = GetObjectList(node);
    if (list.IsNull()) {
        return step.Return(E_FAIL);
    }
    // Where each object's file goes is worked out on several threads (the document is only
    // read); the folders are then written and the tables filled in the list's order.
    struct Item {
        KORIDOMElement object;
        KORUnicodeString folder;
        KORUnicodeString problem;
        bool blankName = false;
        bool refused = false;
    };
    std::vector<Item> items;
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement()) {
        items.emplace_back().object = object;
    }
    // The working directory is resolved once for all objects.
    const TAVPLMCSAFolderBound inside(workingDirectory);
    struct NoState {};
    TAVPLMCSAParallelFor::Run<NoState>(
        items.size(), TAVPLMCSAParallelFor::ThreadsFor(items.size(), 1024, 8), 256,
        [&](std::size_t i, NoState&) {
            Item& item = items[i];
            item.blankName = item.object.GetAttribute("filename").Trim().IsEmpty();
            if (item.blankName) {
                // The ticket answer names the file; its folder is still the object's.
                item.folder =
                    TAVXPLMCSACADFileLocator::Locate(item.object, workingDirectory).localFolder;
                if (item.folder.IsEmpty()) {
                    item.refused = true;
                    item.problem = "no folder (no dirname and no workingdirectory)";
                }
            } else {
                item.refused = FAILED(ResolveLocation(item.object, workingDirectory, outside,
                                                      item.folder, item.problem, &inside));
            }
        });
    table.Reserve(table.Size() + items.size());
    for (Item& item : items) {
        const KORUnicodeString cadid = item.object.GetAttribute("cadid");
        if (item.refused) {
            if (!item.blankName) {
                g_traceDetails.Trace(" Refused object %s: %s", cadid.c_str(), item.problem.c_str());
            }
            refused.Insert(cadid, item.problem);
            continue;
        }
        // Unchanged values are not written again (each write takes room in the document).
        if (!item.object.HasAttribute("dirname") ||
            item.object.GetAttributeView("dirname") != item.folder.view()) {
            item.object.SetAttribute("dirname", item.folder.view());
        }
        table.Insert(cadid, item.object);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckoutExModeDownload::Answer(const KORIDOMElement& answer) {
    return m_response->Publish(answer.GetOwnerDocument());
}

bool TAVXPLMCSACheckoutExModeDownload::KeepsObjectData(const KORIDOMElement& command) {
    return !command.IsNull() && command.GetAttribute("mode") == "genericdownload" &&
           TAVXPLMCSACheckoutExModeGenericDownload::ProtocolVersion(command) >= 2.0 &&
           command.GetAttribute("keepcache").Trim() == "true";
}

void TAVXPLMCSACheckoutExModeDownload::EndConversation() {
    const TAVXPLMCSAXmlNodeCache_var download = TAVXPLMCSAXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::DownloadCommand));
    if (!KeepsObjectData(download ? download->Get() : KORIDOMElement())) {
        TAVXPLMCSACheckoutExKeys::RemoveConversation();
        return;
    }
    g_traceDetails.Trace("keepcache is true: the object data of the download stays cached");
    TAVPLMCSACache::RemoveKeys(
        {TAVXPLMCSACheckoutExKeys::CheckoutDataTable,
         TAVXPLMCSACheckoutExKeys::UserSkippedCadidList,
         TAVXPLMCSACheckoutExKeys::FileNotPresentTable,
         TAVXPLMCSACheckoutExKeys::OverwriteDataTable, TAVXPLMCSACheckoutExKeys::FCSCheckoutError,
         TAVXPLMCSACheckoutExKeys::LocalFileStamps, TAVXPLMCSACheckoutExKeys::RefusedObjects,
         TAVXPLMCSACheckoutExKeys::SizeAccepted});
}

HRESULT TAVXPLMCSACheckoutExModeDownload::Failure(const KORUnicodeString& message, HRESULT hr) {
    m_response->SetErrorMessage(message);
    CreateFailureResponseContent(message, "", true);
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT TAVXPLMCSACheckoutExModeDownload::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExModeDownload::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    SetModeClientContext(m_clientContext);
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        return step.Return(Failure("the request is empty", E_INVALIDARG));
    }
    KORIDOMElement command;
    TAVXPLMCSAIdToXmlNodeMap input(53);
    m_refused.Clear();
    if (!m_oneStep) {
        // A new download conversation: only what an expand cached for it survives.
        std::vector<KORUnicodeString> keys;
        for (const KORUnicodeString& key : TAVXPLMCSACheckoutExKeys::ConversationKeys()) {
            if (key != TAVXPLMCSACheckoutExKeys::PhidLRDMap &&
                key != TAVXPLMCSACheckoutExKeys::PhidFileSizeMap &&
                (!m_generic || key != TAVXPLMCSACheckoutExKeys::CadidFileSizeMap)) {
                keys.push_back(key);
            }
        }
        TAVPLMCSACache::RemoveKeys(keys);
        if (GetObjectList(root).IsNull()) {
            return step.Return(
                Failure("Checkout failed: the request has no cadobjectlist", E_INVALIDARG));
        }
        const TAVXPLMCSAXmlNodeCache_var cached(new TAVXPLMCSAXmlNodeCache(root));
        TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::DownloadCommand,
                                 KORBaseUnknown_var(cached));
        command = cached->Get();
        updateInputXMLWithCadId(command);
        CollectObjects(command, command.GetAttribute("workingdirectory"), false, input, m_refused);
        // What an expand told about the objects completes what the request leaves out.
        const TAVXPLMCSALRDCache_var records = TAVXPLMCSALRDCache_var::Cast(
            TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidLRDMap));
        for (const auto& [cadid, object] : input) {
            const TAVXIPLMCSALRDObject_var record =
                records ? records->Get().Find(object.GetAttribute("phid"))
                        : TAVXIPLMCSALRDObject_var();
            if (record && object.GetAttribute("hashcode").Trim().IsEmpty()) {
                KORIDOMElement(object).SetAttribute("hashcode", record->GetHashCode().view());
            }
        }
    } else {
        step.Trace("Getting EXPANDRESPONSE_OMRAXMLNODE_OLDOPEN ");
        const TAVXPLMCSAXmlNodeCache_var cached = TAVXPLMCSAXmlNodeCache_var::Cast(
            TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::ExpandResponseOldOpen));
        if (!cached) {
            return step.Return(Failure("no check-out in progress", E_FAIL));
        }
        command = cached->Get();
        // Names and folders come from the server: they must stay inside the working
        // directory.
        CollectObjects(command, root.GetAttribute("workingdirectory"), true, input, m_refused);
    }

    // Which files are missing, changed or exactly what their records say.
    KORVar<TAVXPLMCSACheckoutExActionOverwrite> overwrite;
    HRESULT hr =
        TAVXPLMCSACheckoutExFactory::GetCheckoutExOverwriteInstance(m_clientContext, overwrite);
    if (FAILED(hr)) {
        return step.Return(Failure("Checkout failed: no overwrite check is available", hr));
    }
    KORIDOMElement answer;
    KORUnicodeString problem;
    if (m_downloadFileOnly) {
        step.Trace("assigning inputDataTable to checkoutDataTable");
    } else {
        hr = overwrite->DetectAction(root, input, answer, problem);
        if (FAILED(hr)) {
            return step.Return(Failure("Checkout failed: " + problem, hr));
        }
    }
    TAVXPLMCSAIdToXmlNodeMap checkout(53);
    const bool warn = !m_downloadFileOnly && IsOverwriteEnabledForInteg(root);
    if (!answer.IsNull() && warn) {
        step.Trace("Overwrite action detected");
    } else {
        answer = KORIDOMElement();
        // Up-to-date files are never fetched again; changed ones are when no warning is
        // wanted.
        const std::size_t upToDate = m_downloadFileOnly ? 0 : overwrite->GetUpToDate().Size();
        checkout.Reserve(input.Size() > upToDate ? input.Size() - upToDate : 0);
        for (const auto& [cadid, object] : input) {
            if (m_downloadFileOnly || !overwrite->GetUpToDate().Contains(cadid)) {
                checkout.Insert(cadid, object);
            }
        }
        input = TAVXPLMCSAIdToXmlNodeMap(); // not read again: its room goes before the download
        overwrite = KORVar<TAVXPLMCSACheckoutExActionOverwrite>(); // and so do its tables
        // No overwrite warning is answered in this conversation: its tables go (the missing
        // files are one entry per object of a new check-out).
        TAVPLMCSACache::RemoveKeys({TAVXPLMCSACheckoutExKeys::OverwriteDataTable,
                                    TAVXPLMCSACheckoutExKeys::FileNotPresentTable});
        if (!warn) {
            // No warning wanted: an answer to a size warning need not look at the files again.
            TAVPLMCSACache::RemoveCache(TAVXPLMCSACheckoutExKeys::LocalFileStamps);
        }
        step.Trace("Check for fileSize warning");
        KORVar<TAVXPLMCSACheckoutExActionFileSizeCheck> size;
        hr = TAVXPLMCSACheckoutExFactory::GetCheckoutExFileSizeCheckInstance(m_clientContext, size);
        if (FAILED(hr)) {
            return step.Return(Failure("Checkout failed: no size check is available", hr));
        }
        hr = size->DetectAction(root, checkout, answer, problem);
        if (FAILED(hr)) {
            return step.Return(Failure("Checkout failed: " + problem, hr));
        }
    }
    if (!answer.IsNull()) {
        // A warning: nothing is fetched; the tables wait in the cache for the answer, and
        // so do the objects refused now, for the answer's download to name them.
        if (!m_refused.IsEmpty()) {
            TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::RefusedObjects,
                                     KORBaseUnknown_var(new TAVXPLMCSASimpleCache(m_refused)));
        }
        step.Trace("ProcessServerResponse");
        return step.Return(Answer(answer));
    }
    step.Trace("Proceeding for normal dowload operation");
    KORUnicodeString integration = root.GetAttribute("cse");
    if (integration.IsEmpty()) {
        integration = m_clientContext->GetIntegrationName();
    }
    hr = DownloadOperation(integration, root, checkout, answer);
    if (FAILED(hr)) {
        return step.Return(hr); // the failure response is published
    }
    // The answer's text is written next, beside its tree: the table goes first and the pages
    // the download freed go back, so that the text does not come on top of them.
    checkout = TAVXPLMCSAIdToXmlNodeMap();
    ::malloc_trim(0);
    step.Trace("ProcessServerResponse");
    return step.Return(Answer(answer));
}

HRESULT TAVXPLMCSACheckoutExModeDownload::DownloadOperation(const KORUnicodeString& integration,
                                                            const KORIDOMElement& request,
                                                            const TAVXPLMCSAIdToXmlNodeMap& table,
                                                            KORIDOMElement& answer) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExModeDownload::DownloadOperation");
    KORStringDictionary written(53);
    KORStringDictionary refused = m_refused;
    // The answer to a warning names the objects the request had refused.
    const TAVXPLMCSASimpleCache_var refusedBefore = TAVXPLMCSASimpleCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::RefusedObjects));
    if (refusedBefore) {
        for (const auto& [cadid, reason] : refusedBefore->Get()) {
            refused.Insert(cadid, reason);
        }
    }
    HRESULT hr = S_OK;
    if (!table.IsEmpty()) {
        hr = GetTicket(table);
        ::malloc_trim(0);
        if (SUCCEEDED(hr)) {
            // The records of the files to fetch must be writable before any file changes.
            hr = downloadFiles(table, written, refused, [&](KORUnicodeString& problem) {
                return CheckRecordsWritable(integration, request, table, problem);
            });
        }
    }
    if (FAILED(hr)) {
        const KORUnicodeString message =
            hr == E_PLMCSA_CANCELLED
                ? "Checkout cancelled: " + GetProblem()
                : "Checkout failed. Error occured during file download: " + GetProblem();
        Failure(message, hr);
        EndConversation();
        return step.Return(hr);
    }
    // The answer is the cached command or expand answer with the download's flags. A tree that
    // the end of the conversation drops becomes the answer itself: its key goes now, and its
    // objects (those of the table among them) move under the answer's root instead of being
    // copied. Only the object data a later download keeps is copied.
    const TAVXPLMCSAXmlNodeCache_var download = TAVXPLMCSAXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::DownloadCommand));
    if (download && KeepsObjectData(download->Get())) {
        answer = download->Get();
        AddCommandNodeToResponse(download->Get(), answer);
    } else if (download) {
        TAVPLMCSACache::RemoveCache(TAVXPLMCSACheckoutExKeys::DownloadCommand);
        answer = download->Release();
        TakeCommandNodeIntoResponse(answer, answer);
    } else {
        step.Trace("working on EXPANDRESPONSE_OMRAXMLNODE_OLDOPEN ");
        const TAVXPLMCSAXmlNodeCache_var expand = TAVXPLMCSAXmlNodeCache_var::Cast(
            TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::ExpandResponseOldOpen));
        TAVPLMCSACache::RemoveCache(TAVXPLMCSACheckoutExKeys::ExpandResponseOldOpen);
        answer = expand ? expand->Release() : KORIDOMElement();
        TakeCommandNodeIntoResponse(request, answer);
    }
    const KORIDOMElement list = GetObjectList(answer);
    for (KORIDOMElement object = list.IsNull() ? KORIDOMElement() : list.GetFirstChildElement();
         !object.IsNull(); object.MoveToNextSiblingElement()) {
        // Read as views: a check-out that fetched nothing copies no string per object.
        const std::string_view cadid = object.GetAttributeView("cadid");
        const KORUnicodeString* hash =
            written.IsEmpty() ? nullptr : written.Lookup(KORUnicodeString(cadid));
        object.SetAttribute("download", hash ? "true" : "false");
        if (hash && (!object.HasAttribute("hashcode") ||
                     object.GetAttributeView("hashcode") != hash->view())) {
            object.SetAttribute("hashcode", hash->view());
        }
        if (object.GetAttributeView("filename").find_first_not_of(" \t\r\n") ==
            std::string_view::npos) {
            object.SetAttribute("filename", m_ticketFileNames.Find(KORUnicodeString(cadid)).view());
        }
    }
    hr = WriteRecords(integration, request, answer, written);
    ::malloc_trim(0);
    EndConversation();
    if (FAILED(hr)) {
        answer = KORIDOMElement();
        return step.Return(Failure(
            "Checkout failed: the files were fetched, but the local repository data could not "
            "be written",
            hr));
    }
    if (!refused.IsEmpty() || !GetFailedIds().IsEmpty()) {
        answer = KORIDOMElement();
        return step.Return(NotFetched(table, refused, written.Size()));
    }
    return step.Return(S_OK);
}

void TAVXPLMCSACheckoutExModeDownload::SizesRead() {
    // Nothing of this conversation reads the sizes again: unless its end keeps them, they go
    // before the ticket answer is read instead of at its end.
    const TAVXPLMCSAXmlNodeCache_var command = TAVXPLMCSAXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::DownloadCommand));
    if (!KeepsObjectData(command ? command->Get() : KORIDOMElement())) {
        TAVPLMCSACache::RemoveCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap);
    }
}

HRESULT TAVXPLMCSACheckoutExModeDownload::NotFetched(const TAVXPLMCSAIdToXmlNodeMap& table,
                                                     const KORStringDictionary& refused,
                                                     std::size_t fetched) {
    static constexpr const char* kNoTicket = "the server could not issue a download ticket";
    KORUnicodeString message = "Checkout failed: not fetched:";
    for (const auto& [cadid, reason] : refused) {
        message += " " + cadid + " (" + reason + ")";
    }
    for (const KORUnicodeString& cadid : GetFailedIds()) {
        message += " " + cadid + " (" + kNoTicket + ")";
    }
    message += "; " + KORUnicodeString::FromInt64(static_cast<std::int64_t>(fetched)) +
               " other files were fetched";
    HRESULT hr = CreateFailureResponseContent(message, "", false);
    if (SUCCEEDED(hr) && !GetFailedIds().IsEmpty()) {
        // The objects the server could not issue a ticket for, one element each.
        KORIDOMElement list =
            m_responseContent.GetDocumentElement().AppendNewElement("failurelist");
        for (const KORUnicodeString& cadid : GetFailedIds()) {
            KORIDOMElement object = list.AppendNewElement("cadobject");
            object.SetAttribute("cadid", cadid.view());
            object.SetAttribute("filename", table.Find(cadid).GetAttributeView("filename"));
            object.SetAttribute("reason", kNoTicket);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_response->Publish(m_responseContent);
    }
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT TAVXPLMCSACheckoutExModeDownload::CheckRecordsWritable(
    const KORUnicodeString& integration, const KORIDOMElement& request,
    const TAVXPLMCSAIdToXmlNodeMap& table, KORUnicodeString& problem) {
    TAVXIPLMCSARecognitionHandler_var handler;
    HRESULT hr =
        TAVXPLMCSARecognitionFactory(m_clientContext)
            .GetRecognitionHandler(integration, m_clientContext->GetGCODetails(integration),
                                   request, handler);
    if (FAILED(hr) || !handler) {
        problem = "the local repository data of " + integration + " is not available";
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The records are looked at a slice at a time, in the table's order: only one slice of
    // record objects exists at once, not one per object of the structure.
    TAVXPLMCSALRDObjectDictionary records(53);
    auto checkSlice = [&]() {
        const HRESULT sliceHr =
            records.IsEmpty() ? S_OK : handler->CheckLRDObjectsWritable(records, problem);
        records = TAVXPLMCSALRDObjectDictionary(53);
        return sliceHr;
    };
    for (const auto& [cadid, object] : table) {
        const TAVXIPLMCSALRDObject_var record = TAVXPLMCSALRDObject::Create();
        record->SetCadid(cadid);
        const TAVXPLMCSACADFileLocator::Location location =
            TAVXPLMCSACADFileLocator::Locate(object);
        record->SetFolder(location.localFolder);
        record->SetFileName(location.localName);
        records.Insert(cadid, record);
        if (records.Size() == kRecordSlice) {
            hr = checkSlice();
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    hr = checkSlice();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT TAVXPLMCSACheckoutExModeDownload::WriteRecords(const KORUnicodeString& integration,
                                                       const KORIDOMElement& request,
                                                       const KORIDOMElement& answer,
                                                       const KORStringDictionary& written) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExModeDownload::WriteRecords");
    if (written.IsEmpty()) {
        return step.Return(S_OK);
    }
    TAVXIPLMCSARecognitionHandler_var handler;
    HRESULT hr =
        TAVXPLMCSARecognitionFactory(m_clientContext)
            .GetRecognitionHandler(integration, m_clientContext->GetGCODetails(integration),
                                   request, handler);
    if (FAILED(hr) || !handler) {
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    const KORIDOMElement list = answer.IsNull() || answer.GetTagName() == "cadobjectlist"
                                    ? answer
                                    : answer.FindFirstDescendant("cadobjectlist");
    if (list.IsNull()) {
        return step.Return(S_OK);
    }
    // A record follows the last object of its phid (the one a map by phid keeps) and the last
    // object of its cadid (the one whose file was fetched); only the objects written get one.
    std::unordered_map<std::string_view, std::size_t> lastOfPhid;
    std::unordered_map<std::string_view, std::size_t> lastOfCadid;
    std::size_t count = 0;
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement(), ++count) {
        lastOfPhid[object.GetAttributeView("phid")] = count;
        lastOfCadid[object.GetAttributeView("cadid")] = count;
    }
    // The objects go in slices of their own document, so that the objects the records are
    // made of exist for one slice at a time, not for the whole structure.
    const KORUnicodeString workingDirectory =
        answer.GetOwnerDocument().GetDocumentElement().GetAttribute("workingdirectory");
    KORIDOMDocument slice;
    KORIDOMElement sliceList;
    std::size_t sliceSize = 0;
    HRESULT result = S_OK;
    auto writeSlice = [&]() -> HRESULT {
        if (sliceSize == 0) {
            return S_OK;
        }
        sliceSize = 0;
        const KORIDOMElement root = slice.GetDocumentElement();
        TAVXPLMCSALRDObjectDictionary byPhid(53);
        HRESULT sliceHr = handler->GetLRDObjectsFromNode(root, byPhid);
        if (FAILED(sliceHr)) {
            return sliceHr;
        }
        TAVXPLMCSALRDObjectDictionary toUpdate(53);
        KORStringList skipped;
        sliceHr = handler->GetLRDObjectsToUpdate(root, byPhid, toUpdate, skipped);
        if (FAILED(sliceHr)) {
            return sliceHr;
        }
        TAVXPLMCSALRDObjectList records;
        for (const auto& [cadid, record] : toUpdate) {
            if (written.Contains(cadid) && record->IsFlagSet() &&
                !record->HasTypeKind("TYPE_OBJECT_WITHOUT_FILE") &&
                !record->HasTypeKind("TYPE_VANTIRO_LIKE")) {
                records.push_back(record);
            }
        }
        handler->PreDownloadLRDObjects(records);
        sliceHr = handler->PostDownloadLRDObjects(records);
        if (FAILED(sliceHr) && SUCCEEDED(result)) {
            result = sliceHr;
        }
        return S_OK;
    };
    std::size_t at = 0;
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement(), ++at) {
        const std::string_view phid = object.GetAttributeView("phid");
        const std::string_view cadid = object.GetAttributeView("cadid");
        if (phid.empty() || cadid.empty() || lastOfPhid[phid] != at || lastOfCadid[cadid] != at ||
            !written.Contains(KORUnicodeString(cadid))) {
            continue;
        }
        if (sliceSize == 0) {
            slice = KORIDOMDocument::Create();
            KORIDOMElement root = slice.CreateDocumentElement("response");
            if (!workingDirectory.IsEmpty()) {
                root.SetAttribute("workingdirectory", workingDirectory.view());
            }
            sliceList = root.AppendNewElement("cadobjectlist");
        }
        sliceList.AppendChild(object);
        if (++sliceSize == kRecordSlice) {
            hr = writeSlice();
            if (FAILED(hr)) {
                return step.Return(hr);
            }
        }
    }
    hr = writeSlice();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    return step.Return(FAILED(result) ? result : S_OK);
}
