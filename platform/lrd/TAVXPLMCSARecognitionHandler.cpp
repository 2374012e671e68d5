/*
 * Matches the CAD objects listed in an XML document with their local records, and writes those
 * records. Recognition runs a pass over the list, sets the statuses on the calling thread and
 * hashes the undecided files together at the end. Saving completes the objects from an answer
 * where there is one, stamps them from the file on disk and writes them through one writer per
 * call. Other methods re-key objects from phid to cadid and copy record data into the document.
 * Initialize must come first, as the rest relies on the integration name and types it stores.
 */
#include "lrd/TAVXPLMCSARecognitionHandler.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "lrd/TAVXPLMCSACADObjectList.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDFileCheck.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"
#include "lrd/TAVXPLMCSALRDRecordWriter.h"
#include "lrd/TAVXPLMCSARecognitionPass.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSARecognitionHandler, TAVXIPLMCSARecognitionHandler,
                        TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSARecognitionHandler, TAVXIPLMCSARecognitionHandler)

namespace {

// Takes the object's location into lrdObject; false (record path cleared) for a refused one.
bool TakeLocation(const TAVXIPLMCSALRDObject_var& lrdObject, const TAVXPLMCSACADObject& object) {
    KORUnicodeString recordPath;
    // The path is worked out before any setter runs, so folder and file name are replaced together
    // or not at all. After a refusal they still hold their earlier values; the empty record path
    // is what marks the object as having no record.
    if (!object.HasAcceptableLocation() ||
        FAILED(TAVXPLMCSALRDRecordFile::GetRecordPath(object.GetStoredFolder(),
                                                      object.GetStoredName(), recordPath))) {
        lrdObject->SetLRDFilePath({});
        return false;
    }
    lrdObject->SetFolder(object.GetStoredFolder());
    lrdObject->SetFileName(object.GetStoredName());
    lrdObject->SetLRDFilePath(recordPath);
    return true;
}

} // namespace

void TAVXPLMCSARecognitionHandler::Initialize(const TAVIPLMCSAClientContext_var& clientContext,
                                              const KORUnicodeString& integrationName,
                                              const TAVIPLMCSAGlobalConfigObject_var& gco) {
    m_clientContext = clientContext;
    m_integrationName = integrationName;
    m_gco = gco;
    // Emptied first so that a second call does not keep types of the earlier configuration.
    m_typesWithoutFile.clear();
    if (m_gco) {
        // Read once into a set, so that asking about thousands of objects costs a lookup each and
        // not a call to the configuration. A later change in the configuration is not seen until
        // Initialize runs again.
        for (const auto& type :
             m_gco->GetTypesOfKind(TAVXPLMCSALRDConstants::TypeObjectWithoutFile)) {
            m_typesWithoutFile.insert(type.str());
        }
    }
}

bool TAVXPLMCSARecognitionHandler::IsLRDDisabled() const {
    if (!m_clientContext) {
        // Without a client context there is no list of disabled integrations, and local data
        // counts as switched on.
        return false;
    }
    for (const auto& name : m_clientContext->getLRDDisabledIntegrations()) {
        // Any result other than Different counts as the same name, not just an exact match.
        if (name.Compare(m_integrationName) != KORUnicodeString::Different) {
            return true;
        }
    }
    return false;
}

bool TAVXPLMCSARecognitionHandler::IsWithoutFile(const KORUnicodeString& type) const {
    // The type is compared as exact text, and an empty type counts as one with a file.
    return !type.IsEmpty() && m_typesWithoutFile.count(type.str()) != 0;
}

bool TAVXPLMCSARecognitionHandler::IsWithoutFile(const TAVXIPLMCSALRDObject_var& object) const {
    // Either source is enough: the kind stored with the object, or the configured kind of its
    // type. The object is used without a null check, so callers test it first.
    return object->HasTypeKind(TAVXPLMCSALRDConstants::TypeObjectWithoutFile) ||
           IsWithoutFile(object->GetType());
}

HRESULT TAVXPLMCSARecognitionHandler::Recognize(const KORIDOMElement& node,
                                                TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSARecognitionHandler::Recognize");
    return step.Return(RecognizeList(node, &lrdObjectsByCadid));
}

HRESULT TAVXPLMCSARecognitionHandler::RecognizeStatus(const KORIDOMElement& node) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSARecognitionHandler::RecognizeStatus");
    // Without a dictionary the pass is told to build no objects, and the document receives cadids
    // and statuses but no phid, hash or stamp from the records.
    return step.Return(RecognizeList(node, nullptr));
}

HRESULT TAVXPLMCSARecognitionHandler::RecognizeList(const KORIDOMElement& node,
                                                    TAVXPLMCSALRDObjectDictionary* byCadid) {
    if (node.IsNull()) {
        g_traceDetails.Trace(" Failed: no request node.");
        return E_INVALIDARG;
    }
    // The node may be the list itself or an element with the list somewhere below it. A document
    // without a list is a success with nothing done.
    const KORIDOMElement list =
        node.GetTagName() == "cadobjectlist" ? node : node.FindFirstDescendant("cadobjectlist");
    if (list.IsNull()) {
        g_traceDetails.Trace("No cadobjectlist; nothing to recognise.");
        return S_OK;
    }
    // One record read and one stat per object with a file, on several threads, each folder
    // opened once: thousands of objects wait for the disk together, not one after the other.
    TAVXPLMCSARecognitionPass::Settings settings;
    settings.workingDirectory = TAVXPLMCSACADFileLocator::GetWorkingDirectory(node);
    // Passed by pointer, not copied: the set must stay unchanged until Run returns.
    settings.typesWithoutFile = &m_typesWithoutFile;
    settings.integrationName = m_integrationName;
    settings.withObjects = byCadid != nullptr;
    std::vector<TAVXPLMCSARecognitionPass::Object> objects =
        TAVXPLMCSARecognitionPass::Run(list, settings);

    // The statuses go into the document on this thread, in document order. Files whose time
    // differs from their record's are hashed together afterwards.
    std::vector<TAVXPLMCSARecognitionPass::Object*> pending;
    TAVXPLMCSALRDFileCheck check;
    // Room is made on top of what the caller's dictionary already holds, since this call adds to
    // it and does not clear it.
    if (byCadid) {
        byCadid->Reserve(byCadid->Size() + objects.size());
    }
    for (TAVXPLMCSARecognitionPass::Object& object : objects) {
        KORIDOMElement& element = object.element;
        const TAVXPLMCSARecognitionPass::Object::Detail* detail = object.detail.get();
        // Statuses compare as text: the same literal may have two addresses.
        if (object.status &&
            std::string_view(object.status) == TAVXPLMCSALRDConstants::StatusInvalid) {
            g_traceDetails.Trace(" Refused location for cadid '%s': folder '%s' file '%s'.",
                                 object.cadid.c_str(), detail ? detail->folder.c_str() : "",
                                 detail ? detail->fileName.c_str() : "");
            // A refused object gets this status and nothing more. It is not put into byCadid, so
            // later steps that work from the dictionary do not meet it.
            element.SetAttribute("status", object.status);
            continue;
        }
        // The cadid came from the pass, not the request. It is written back because the dictionary
        // below uses it as key, and the document must name the object in the same way.
        if (object.cadidAssigned) {
            element.SetAttribute("cadid", object.cadid.view());
        }
        // Detail is tested here because the lines below read the record's values through it.
        const bool recorded = byCadid && object.hasRecord && detail;
        // The request's own phid wins; the record's fills the gap when there is none.
        if (recorded && !object.requestHasPhid && !detail->recordPhid.IsEmpty()) {
            element.SetAttribute("phid", detail->recordPhid.view());
        }
        // An empty status means that the pass could not decide without the file's content. Such a
        // file is queued here and hashed with the others after the loop.
        if (object.status) {
            element.SetAttribute("status", object.status);
        } else if (detail) {
            check.AddFileToHash(detail->filePath);
            // Points into objects, which must not grow or shrink until the pending ones are
            // decided.
            pending.push_back(&object);
        }
        if (recorded) {
            element.SetAttribute("lrdhashcode", detail->recordHash.view());
            element.SetAttribute("lrdchangestamp", detail->recordStamp.view());
        }
        // A pending object goes in before its status is known. The dictionary and the pass hold
        // handles to the same object, so the status set after hashing shows up in both.
        if (byCadid) {
            byCadid->Insert(object.cadid, object.lrdObject);
        }
    }
    if (!pending.empty()) {
        check.HashFiles();
        for (TAVXPLMCSARecognitionPass::Object* object : pending) {
            // Detail is certain to be there, as only objects with one were put into pending.
            const char* status =
                check.DecideByHash(object->detail->filePath, object->detail->recordHash);
            // RecognizeStatus asks for no objects, so the handle may be empty; the attribute in
            // the document is set in either case.
            if (object->lrdObject) {
                object->lrdObject->SetStatus(status);
            }
            object->element.SetAttribute("status", status);
        }
    }
    g_traceDetails.Trace("Recognised %zu objects.", objects.size());
    return S_OK;
}

HRESULT
TAVXPLMCSARecognitionHandler::WriteWithCurrentStamp(const TAVXIPLMCSALRDObject_var& object,
                                                    TAVXPLMCSALRDRecordWriter& writer) const {
    // The look at the file the caller already took, when it handed one in; else one now.
    TAVXPLMCSALRDFileCheck::FileState file{false, -1, -1};
    file.onDisk = object->GetFileState(file.modificationTime, file.size);
    // The state is used up by this write. Without this, a second write of the same object would
    // stamp it with an old look at the file.
    object->ClearFileState();
    if (!file.onDisk) {
        file = TAVXPLMCSALRDFileCheck::Stat(object->GetCADFilePath());
    }
    if (!file.onDisk) {
        g_traceDetails.Trace("File not on disk, record not written: '%s'",
                             object->GetCADFilePath().c_str());
        // A success code on purpose: callers test with FAILED, so a file that is not on disk does
        // not turn the whole save into an error.
        return S_FALSE;
    }
    // Time and size come from the same look, so the record describes one state of the file and not
    // a mix of two.
    object->SetObjectChangeStamp(KORUnicodeString::FromInt64(file.modificationTime));
    object->SetFileSize(KORUnicodeString::FromInt64(file.size));
    // An integration already named in the object is kept; the handler's own name fills the gap.
    if (object->GetIntegration().IsEmpty()) {
        object->SetIntegration(m_integrationName);
    }
    return writer.Write(object);
}

template <class Dictionary>
HRESULT TAVXPLMCSARecognitionHandler::SaveRecords(const KORIDOMElement& node,
                                                  Dictionary& lrdObjects,
                                                  TAVPLMCSAClientTraceStep& step) {
    // Tested before the loop, so with local data switched off the dictionary keeps its handles
    // even when the caller asked for their release.
    if (IsLRDDisabled()) {
        step.Trace("Local repository data is off for %s; nothing written.",
                   m_integrationName.c_str());
        return S_FALSE;
    }
    // The answer's objects by cadid (the first of a cadid given twice). Only three of their
    // attributes are read, so their elements are looked up where they are instead of read
    // into objects: an answer may list a hundred thousand.
    const KORIDOMElement list = node.IsNull() || node.GetTagName() == "cadobjectlist"
                                    ? node
                                    : node.FindFirstDescendant("cadobjectlist");
    // Without a node, or without a list in it, the objects are written as they are. A list that is
    // present but empty is still an answer: no object is found in it and no record is written.
    const bool fromAnswer = !list.IsNull();
    std::unordered_map<std::string_view, KORIDOMElement> answers;
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        // The keys are views into the document's attributes, not copies, so the document has to
        // outlive answers and its cadids must not change meanwhile.
        answers.emplace(element.GetAttributeView("cadid"), element);
    }
    TAVXPLMCSALRDRecordWriter writer;
    HRESULT result = S_OK;
    for (auto& entry : lrdObjects) {
        const KORUnicodeString& key = entry.first;
        TAVXIPLMCSALRDObject_var object = entry.second;
        // With a non-const dictionary the entry gives up its handle and the local one takes over,
        // so an object nobody else holds is freed at the end of its turn. Memory then falls while
        // the records are written. The key stays behind with an empty handle, for skipped objects
        // too.
        if constexpr (!std::is_const_v<Dictionary>) {
            entry.second = TAVXIPLMCSALRDObject_var(); // this handle is the last one here
        }
        if (!object || IsWithoutFile(object)) {
            continue;
        }
        // An object without a cadid of its own goes by its dictionary key, and the line further
        // down stores that key in it.
        const KORUnicodeString cadid = object->GetCadid().IsEmpty() ? key : object->GetCadid();
        if (fromAnswer) {
            const auto found = answers.find(cadid.view());
            if (found == answers.end()) {
                step.Trace("cadid '%s' is not in the answer; record not written.", cadid.c_str());
                continue;
            }
            const KORIDOMElement& answer = found->second;
            object->SetCadid(cadid);
            // Attributes that are missing or empty in the answer leave the object's value alone;
            // the same holds for the type below.
            if (const std::string_view phid = answer.GetAttributeView("phid"); !phid.empty()) {
                object->SetPhid(KORUnicodeString(phid));
            }
            if (const std::string_view type = answer.GetAttributeView("type"); !type.empty()) {
                object->SetType(KORUnicodeString(type));
            }
            // The hash the caller verified (the check-in: computed before the upload and
            // confirmed by the receipt) is what the file holds; the answer's only fills a gap.
            const KORUnicodeString hashCode =
                KORUnicodeString(answer.GetAttributeView("hashcode")).Trim().ToLower();
            // The order of these branches matters. With "ab12" in the object, an answer of " AB12"
            // has become "ab12" by now and ends here; "xyz" is refused as not hex; "cd34" is
            // traced and dropped. It is stored only when the object has no hash.
            if (hashCode.IsEmpty() || hashCode == object->GetHashCode()) {
                // nothing to decide
            } else if (!TAVXPLMCSALRDRecordFormat::IsHashCode(hashCode.view())) {
                step.Trace("Hash code of cadid '%s' in the answer is not hex; ignored.",
                           cadid.c_str());
            } else if (!object->GetHashCode().IsEmpty()) {
                step.Trace("Hash code of cadid '%s' in the answer (%s) differs from the verified "
                           "one (%s); the verified one is kept.",
                           cadid.c_str(), hashCode.c_str(), object->GetHashCode().c_str());
            } else {
                object->SetHashCode(hashCode);
            }
        }
        const HRESULT hr = WriteWithCurrentStamp(object, writer);
        if (FAILED(hr)) {
            step.Trace(" Failed to save the record of cadid '%s'.", cadid.c_str());
            // The first failure is what the caller gets. The loop goes on, so one record that
            // can't be written does not cost the others theirs.
            if (SUCCEEDED(result)) {
                result = hr;
            }
        }
    }
    return result;
}

HRESULT
TAVXPLMCSARecognitionHandler::SaveLRDObjects(const KORIDOMElement& node,
                                             const TAVXPLMCSALRDObjectDictionary& lrdObjects) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSARecognitionHandler::SaveLRDObjects");
    // The dictionary is const here, so the objects stay in it for further use after the save.
    return step.Return(SaveRecords(node, lrdObjects, step));
}

HRESULT
TAVXPLMCSARecognitionHandler::SaveAndReleaseLRDObjects(const KORIDOMElement& node,
                                                       TAVXPLMCSALRDObjectDictionary& lrdObjects) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::SaveAndReleaseLRDObjects");
    // The dictionary is not const here, which selects the releasing form of SaveRecords. Once its
    // loop has run, the entries hold empty handles, whether or not the writes succeeded.
    return step.Return(SaveRecords(node, lrdObjects, step));
}

HRESULT TAVXPLMCSARecognitionHandler::CheckLRDObjectsWritable(
    const TAVXPLMCSALRDObjectDictionary& lrdObjects, KORUnicodeString& problem) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::CheckLRDObjectsWritable");
    // S_FALSE tells the caller that no records will be written, so there was nothing to check.
    if (IsLRDDisabled()) {
        return step.Return(S_FALSE);
    }
    // Each record folder is looked at once: S_OK (there) or S_FALSE (to be created).
    std::unordered_map<std::string, HRESULT> folders;
    for (const auto& [key, object] : lrdObjects) {
        if (!object || IsWithoutFile(object)) {
            continue;
        }
        KORUnicodeString cause;
        KORUnicodeString recordPath;
        HRESULT hr = S_OK;
        if (FAILED(TAVXPLMCSALRDRecordFile::GetRecordPath(object->GetFolder(),
                                                          object->GetFileName(), recordPath))) {
            cause = "the file name \"" + object->GetFileName() + "\" in " + object->GetFolder() +
                    " is refused";
            hr = E_INVALIDARG;
        } else {
            const KORUnicodeString recordFolder = TAVPLMCSAPath::GetDirectory(recordPath);
            const auto found = folders.find(recordFolder.str());
            hr = found != folders.end()
                     ? found->second
                     : TAVXPLMCSALRDRecordFile::CheckFolderWritable(recordFolder, cause);
            // Only good results are remembered, because a failure ends the method a few lines
            // below. For a remembered folder cause stays empty, which is harmless as it is read on
            // failure alone.
            if (SUCCEEDED(hr) && found == folders.end()) {
                folders.emplace(recordFolder.str(), hr);
            }
            // S_FALSE means that the folder is still to be created, so it can't hold a record to
            // test yet.
            if (hr == S_OK) {
                hr = TAVXPLMCSALRDRecordFile::CheckRecordWritable(recordPath, cause);
            }
        }
        if (FAILED(hr)) {
            // The check stops at the first object that fails and names it by its dictionary key.
            // When all pass, problem is not touched.
            problem = "the local repository data of object " + key + " cannot be written: " + cause;
            step.Trace(" Failed: %s", problem.c_str());
            return step.Return(hr);
        }
    }
    return step.Return(S_OK);
}

HRESULT
TAVXPLMCSARecognitionHandler::PostDownloadLRDObjects(const TAVXPLMCSALRDObjectList& lrdObjects) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::PostDownloadLRDObjects");
    if (IsLRDDisabled()) {
        step.Trace("Local repository data is off for %s; nothing written.",
                   m_integrationName.c_str());
        return step.Return(S_FALSE);
    }
    TAVXPLMCSALRDRecordWriter writer;
    HRESULT result = S_OK;
    for (const auto& object : lrdObjects) {
        if (!object || IsWithoutFile(object)) {
            continue;
        }
        // The object's values are written as they stand, without an answer to merge. A file state
        // stored by GetLRDObjectsToUpdate is used in place of a new look at the file.
        const HRESULT hr = WriteWithCurrentStamp(object, writer);
        // As in SaveRecords, the first failure is returned and the remaining objects are still
        // written.
        if (FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        }
    }
    return step.Return(result);
}

HRESULT TAVXPLMCSARecognitionHandler::GetLRDObjectsFromNode(
    const KORIDOMElement& node, TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::GetLRDObjectsFromNode");
    TAVXPLMCSACADObjectList objects;
    objects.Read(node);
    if (objects.GetListElement().IsNull()) {
        return step.Return(S_OK);
    }
    for (TAVXPLMCSACADObject& element : objects) {
        const KORUnicodeString phid = element.GetPhid();
        // The phid is the key of the result, so an element without one can't be entered.
        if (phid.IsEmpty()) {
            continue;
        }
        TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
        object->SetPhid(phid);
        object->SetCadid(element.GetCadid());
        object->SetType(element.GetType());
        object->SetRevision(element.GetRevision());
        object->SetLockedBy(element.GetLockedBy());
        object->SetIntegration(m_integrationName);
        const KORUnicodeString hashCode = KORUnicodeString(element.GetHashCode()).Trim();
        // An empty hash passes this check, so an element without one gets an empty hash and no
        // trace line.
        if (TAVXPLMCSALRDRecordFormat::IsHashCode(hashCode.view())) {
            object->SetHashCode(hashCode);
        } else {
            step.Trace("Hash code of phid '%s' is not hex; ignored.", phid.c_str());
        }
        KORStringList kinds;
        // The classification is a list separated by '|'. "A| B ||A" splits into "A", " B ", "" and
        // "A"; after trimming, the empty part and the repeat are dropped and A and B remain.
        for (const auto& kind : KORUnicodeString(element.GetClassification()).Split('|')) {
            const KORUnicodeString trimmed = kind.Trim();
            if (!trimmed.IsEmpty() && !kinds.Contains(trimmed)) {
                kinds.Append(trimmed);
            }
        }
        // Adds the configured kind when the classification does not name it, so that a later test
        // on the object's kinds alone gives the same answer.
        if (IsWithoutFile(object->GetType()) &&
            !kinds.Contains(TAVXPLMCSALRDConstants::TypeObjectWithoutFile)) {
            kinds.Append(TAVXPLMCSALRDConstants::TypeObjectWithoutFile);
        }
        object->SetTypeKinds(kinds);
        // The result is not needed: an object with a refused location is still returned, with its
        // record path cleared.
        TakeLocation(object, element);
        lrdObjectsByPhid.Insert(phid, object);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSARecognitionHandler::UpdateNodeFromLRDObjects(
    const KORIDOMElement& node, const TAVXPLMCSALRDObjectDictionary& lrdObjects) const {
    TAVXPLMCSACADObjectList objects;
    objects.Read(node);
    if (objects.GetListElement().IsNull()) {
        return S_OK;
    }
    for (TAVXPLMCSACADObject& element : objects) {
        const KORUnicodeString cadid = element.GetCadid();
        const KORUnicodeString phid = element.GetPhid();
        TAVXIPLMCSALRDObject_var object;
        // The dictionary may be keyed by cadid or by phid, so both are tried, cadid first.
        if (!cadid.IsEmpty()) {
            object = lrdObjects.Find(cadid);
        }
        if (!object && !phid.IsEmpty()) {
            object = lrdObjects.Find(phid);
        }
        if (!object) {
            continue;
        }
        // The phid fills a gap and does not replace one in the document. The hash and stamp below
        // are passed on without such a test, as they describe the record and not the request.
        if (phid.IsEmpty() && !object->GetPhid().IsEmpty()) {
            element.SetPhid(object->GetPhid());
        }
        element.Write("lrdhashcode", object->GetHashCode());
        element.Write("lrdchangestamp", object->GetObjectChangeStamp());
    }
    return S_OK;
}

// Requests and responses are updated by the same code; the two methods differ in the name they
// trace.
HRESULT TAVXPLMCSARecognitionHandler::UpdateRequestFromLRDObjects(
    const KORIDOMElement& requestNode, const TAVXPLMCSALRDObjectDictionary& lrdObjects) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::UpdateRequestFromLRDObjects");
    return step.Return(UpdateNodeFromLRDObjects(requestNode, lrdObjects));
}

HRESULT TAVXPLMCSARecognitionHandler::UpdateResponseFromLRDObjects(
    const KORIDOMElement& responseNode, const TAVXPLMCSALRDObjectDictionary& lrdObjects) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::UpdateResponseFromLRDObjects");
    return step.Return(UpdateNodeFromLRDObjects(responseNode, lrdObjects));
}

HRESULT
TAVXPLMCSARecognitionHandler::PreDownloadLRDObjects(const TAVXPLMCSALRDObjectList& lrdObjects) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::PreDownloadLRDObjects");
    for (const auto& object : lrdObjects) {
        if (!object || IsWithoutFile(object)) {
            continue;
        }
        KORUnicodeString recordPath;
        if (FAILED(TAVXPLMCSALRDRecordFile::GetRecordPath(object->GetFolder(),
                                                          object->GetFileName(), recordPath))) {
            step.Trace("Refused location for cadid '%s'; no record.", object->GetCadid().c_str());
        }
        // Set after a refusal too, so that a path from an earlier step does not stay in the
        // object. A refused location is traced and does not fail the call.
        object->SetLRDFilePath(recordPath);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSARecognitionHandler::GetLRDObjectsToUpdate(
    const KORIDOMElement& node, const TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid,
    TAVXPLMCSALRDObjectDictionary& toUpdateByCadid, KORStringList& skippedCadids) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::GetLRDObjectsToUpdate");
    TAVXPLMCSACADObjectList objects;
    objects.Read(node);
    if (objects.GetListElement().IsNull()) {
        return step.Return(S_OK);
    }
    // With local data switched off the loop still runs, because the caller needs the cadids in
    // skippedCadids. Each element with a cadid then ends up there and the result is S_FALSE.
    const bool disabled = IsLRDDisabled();
    for (TAVXPLMCSACADObject& element : objects) {
        const KORUnicodeString cadid = element.GetCadid();
        const KORUnicodeString phid = element.GetPhid();
        // An element without a cadid can't be reported either way, so it appears neither in the
        // result nor among the skipped ones.
        if (cadid.IsEmpty()) {
            continue;
        }
        const TAVXIPLMCSALRDObject_var object =
            phid.IsEmpty() ? TAVXIPLMCSALRDObject_var() : lrdObjectsByPhid.Find(phid);
        // TakeLocation changes the object and therefore comes last, after the tests that change
        // nothing. The cadid test keeps one object from serving two elements: if c1 and c2 share a
        // phid and c1's file was found, the object now carries c1, and c2 is skipped.
        const bool located = !disabled && object && !IsWithoutFile(object) &&
                             (object->GetCadid().IsEmpty() || object->GetCadid() == cadid) &&
                             TakeLocation(object, element);
        const TAVXPLMCSALRDFileCheck::FileState file =
            located ? TAVXPLMCSALRDFileCheck::Stat(object->GetCADFilePath())
                    : TAVXPLMCSALRDFileCheck::FileState{false, -1, -1};
        // Covers both cases: the object was turned down above and gets the constant state, or it
        // was accepted but its file is not there.
        if (!file.onDisk) {
            skippedCadids.Append(cadid);
            continue;
        }
        // The record written after a download stamps the file as this look saw it.
        object->SetFileState(file.modificationTime, file.size);
        // Done once the file is known to exist, so a skipped element does not claim the object for
        // its cadid.
        object->SetCadid(cadid);
        object->SetFlag(TAVXPLMCSALRDConstants::FlagTrue);
        toUpdateByCadid.Insert(cadid, object);
    }
    return step.Return(disabled ? S_FALSE : S_OK);
}

HRESULT TAVXPLMCSARecognitionHandler::UpdateLRDObjectsWithStreamInfo(
    const KORIDOMElement& requestNode, const TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid,
    const KORStringDictionary& streamInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::UpdateLRDObjectsWithStreamInfo");
    TAVXPLMCSACADObjectList objects;
    objects.Read(requestNode);
    if (objects.GetListElement().IsNull()) {
        return step.Return(S_OK);
    }
    for (TAVXPLMCSACADObject& element : objects) {
        const KORUnicodeString cadid = element.GetCadid();
        const TAVXIPLMCSALRDObject_var object =
            cadid.IsEmpty() ? TAVXIPLMCSALRDObject_var() : lrdObjectsByCadid.Find(cadid);
        if (!object) {
            continue;
        }
        // An object without a file has no location to take. After a refusal the method carries on,
        // and the hash below is still updated.
        if (!IsWithoutFile(object) && !TakeLocation(object, element)) {
            step.Trace("Refused location for cadid '%s'; no record.", cadid.c_str());
        }
        const KORUnicodeString hashCode = streamInfo.Find(cadid).Trim();
        // No stream hash for this cadid leaves the object's hash as it was. One that is valid
        // replaces it, and SaveRecords later keeps it over a different hash in the answer.
        if (!hashCode.IsEmpty()) {
            if (TAVXPLMCSALRDRecordFormat::IsHashCode(hashCode.view())) {
                object->SetHashCode(hashCode);
            } else {
                step.Trace("Stream hash code of cadid '%s' is not hex; ignored.", cadid.c_str());
            }
        }
    }
    return step.Return(S_OK);
}

HRESULT
TAVXPLMCSARecognitionHandler::GetCadidLRDMap(const KORIDOMElement& requestNode,
                                             const TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid,
                                             TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSARecognitionHandler::GetCadidLRDMap");
    TAVXPLMCSACADObjectList objects;
    objects.Read(requestNode);
    if (objects.GetListElement().IsNull()) {
        return step.Return(S_OK);
    }
    for (TAVXPLMCSACADObject& element : objects) {
        const KORUnicodeString cadid = element.GetCadid();
        const KORUnicodeString phid = element.GetPhid();
        // The phid finds the object and the cadid becomes its new key, so an element missing one
        // of them can't be mapped.
        if (cadid.IsEmpty() || phid.IsEmpty()) {
            continue;
        }
        const TAVXIPLMCSALRDObject_var object = lrdObjectsByPhid.Find(phid);
        // An object that already belongs to another cadid is passed over. If c1 and c2 share a
        // phid and the object has no cadid yet, c1 comes first and gets it, and c2 is left out of
        // the map.
        if (!object || (!object->GetCadid().IsEmpty() && object->GetCadid() != cadid)) {
            continue;
        }
        object->SetCadid(cadid);
        if (!IsWithoutFile(object)) {
            // A refused location does not keep the object out of the map; it goes in with its
            // record path cleared.
            TakeLocation(object, element);
        }
        // The same object is now reachable from both dictionaries, so what later steps set through
        // the cadid is seen through the phid as well.
        lrdObjectsByCadid.Insert(cadid, object);
    }
    return step.Return(S_OK);
}
