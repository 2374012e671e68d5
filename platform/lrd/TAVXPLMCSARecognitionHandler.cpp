#include "lrd/TAVXPLMCSARecognitionHandler.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDFileCheck.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"

#include <sys/stat.h>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSARecognitionHandler, TAVXIPLMCSARecognitionHandler,
                        TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSARecognitionHandler, TAVXIPLMCSARecognitionHandler)

namespace {

// The object list of a request or answer: the node itself when it is one, else the first
// "cadobjectlist" below it.
KORIDOMElement FirstObjectList(const KORIDOMElement& node) {
    if (node.IsNull()) {
        return {};
    }
    if (node.GetTagName() == "cadobjectlist") {
        return node;
    }
    return node.FindFirstDescendant("cadobjectlist");
}

// The folder of the request's objects without a folder of their own.
KORUnicodeString WorkingDirectory(const KORIDOMElement& node) {
    KORIDOMElement root = node;
    if (!root.IsNull() && root.GetOwnerDocument()) {
        const KORIDOMElement documentElement = root.GetOwnerDocument().GetDocumentElement();
        if (!documentElement.IsNull()) {
            root = documentElement;
        }
    }
    return root.IsNull() ? KORUnicodeString() : root.GetAttribute("workingdirectory");
}

KORUnicodeString StripTrailingSeparators(KORUnicodeString folder) {
    std::size_t length = folder.Length();
    while (length > 1 && TAVPLMCSAPath::IsSeparator(folder.str()[length - 1])) {
        --length;
    }
    return folder.SubString(0, length);
}

// Folder and file name of an object as the check-in request gives them: "qvdirname" and
// "qvfilename", defaulting to "dirname" and "filename"; the request's working directory for
// an object without folder.
void LocateObject(const KORIDOMElement& element, const KORUnicodeString& workingDirectory,
                  KORUnicodeString& folder, KORUnicodeString& fileName) {
    folder = element.GetAttribute("qvdirname");
    if (folder.IsEmpty()) {
        folder = element.GetAttribute("dirname");
    }
    if (folder.IsEmpty()) {
        folder = workingDirectory;
    }
    folder = StripTrailingSeparators(folder);
    fileName = element.GetAttribute("qvfilename");
    if (fileName.IsEmpty()) {
        fileName = element.GetAttribute("filename");
    }
}

// Takes the element's location into object; false (record path cleared) for a refused one.
bool TakeLocation(const TAVXIPLMCSALRDObject_var& object, const KORIDOMElement& element,
                  const KORUnicodeString& workingDirectory) {
    KORUnicodeString folder;
    KORUnicodeString fileName;
    LocateObject(element, workingDirectory, folder, fileName);
    KORUnicodeString recordPath;
    if (FAILED(TAVXPLMCSALRDRecordFile::GetRecordPath(folder, fileName, recordPath))) {
        object->SetLRDFilePath({});
        return false;
    }
    object->SetFolder(folder);
    object->SetFileName(fileName);
    object->SetLRDFilePath(recordPath);
    return true;
}

// One stat: whether path is a regular file, and its modification time in nanoseconds.
bool StatFile(const KORUnicodeString& path, std::int64_t& modificationTime) {
    struct stat info {};
    if (path.IsEmpty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    modificationTime =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return true;
}

} // namespace

void TAVXPLMCSARecognitionHandler::Initialize(const TAVIPLMCSAClientContext_var& clientContext,
                                              const KORUnicodeString& integrationName,
                                              const TAVIPLMCSAGlobalConfigObject_var& gco) {
    m_clientContext = clientContext;
    m_integrationName = integrationName;
    m_gco = gco;
    m_typesWithoutFile.clear();
    if (m_gco) {
        for (const auto& type :
             m_gco->GetTypesOfKind(TAVXPLMCSALRDConstants::TypeObjectWithoutFile)) {
            m_typesWithoutFile.insert(type.str());
        }
    }
}

bool TAVXPLMCSARecognitionHandler::IsLRDDisabled() const {
    if (!m_clientContext) {
        return false;
    }
    for (const auto& name : m_clientContext->getLRDDisabledIntegrations()) {
        if (name.Compare(m_integrationName) != KORUnicodeString::Different) {
            return true;
        }
    }
    return false;
}

bool TAVXPLMCSARecognitionHandler::IsWithoutFile(const KORUnicodeString& type) const {
    return !type.IsEmpty() && m_typesWithoutFile.count(type.str()) != 0;
}

bool TAVXPLMCSARecognitionHandler::IsWithoutFile(const TAVXIPLMCSALRDObject_var& object) const {
    return object->HasTypeKind(TAVXPLMCSALRDConstants::TypeObjectWithoutFile) ||
           IsWithoutFile(object->GetType());
}

HRESULT TAVXPLMCSARecognitionHandler::Recognize(const KORIDOMElement& node,
                                                TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSARecognitionHandler::Recognize");
    if (node.IsNull()) {
        step.Trace(" Failed: no request node.");
        return step.Return(E_INVALIDARG);
    }
    const KORIDOMElement list = FirstObjectList(node);
    if (list.IsNull()) {
        step.Trace("No cadobjectlist; nothing to recognise.");
        return step.Return(S_OK);
    }
    const KORUnicodeString workingDirectory = WorkingDirectory(node);
    std::size_t count = 0;
    // Objects whose file is hashed before their status is known.
    struct Pending {
        KORIDOMElement element;
        TAVXIPLMCSALRDObject_var object;
        KORUnicodeString path;
        KORUnicodeString recordHash;
    };
    std::vector<Pending> pending;
    TAVXPLMCSALRDFileCheck check;
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        ++count;
        const KORUnicodeString type = element.GetAttribute("type");
        KORUnicodeString cadid = element.GetAttribute("cadid");
        const KORUnicodeString phid = element.GetAttribute("phid");

        if (IsWithoutFile(type)) {
            // No file, so nothing on disk to look at.
            TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
            if (cadid.IsEmpty()) {
                cadid = TAVPLMCSAClientUtils::GenerateTransactionUID();
                element.SetAttribute("cadid", cadid.view());
            }
            object->SetCadid(cadid);
            object->SetPhid(phid);
            object->SetType(type);
            object->SetIntegration(m_integrationName);
            object->SetTypeKinds({TAVXPLMCSALRDConstants::TypeObjectWithoutFile});
            object->SetStatus(TAVXPLMCSALRDConstants::StatusNoFile);
            element.SetAttribute("status", TAVXPLMCSALRDConstants::StatusNoFile);
            lrdObjectsByCadid.Insert(cadid, object);
            continue;
        }

        KORUnicodeString folder;
        KORUnicodeString fileName;
        LocateObject(element, workingDirectory, folder, fileName);
        KORUnicodeString recordPath;
        if (FAILED(TAVXPLMCSALRDRecordFile::GetRecordPath(folder, fileName, recordPath))) {
            step.Trace(" Refused location for cadid '%s': folder '%s' file '%s'.", cadid.c_str(),
                       folder.c_str(), fileName.c_str());
            element.SetAttribute("status", TAVXPLMCSALRDConstants::StatusInvalid);
            continue;
        }

        // Exactly one record read and one stat of the CAD file per object.
        TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
        const bool hasRecord = TAVXPLMCSALRDRecordFile::Read(recordPath, object) == S_OK;
        const KORUnicodeString path = TAVPLMCSAPath::Join(folder, fileName);
        const TAVXPLMCSALRDFileCheck::FileState file = TAVXPLMCSALRDFileCheck::Stat(path);
        const bool onDisk = file.onDisk;

        const KORUnicodeString recordHash = hasRecord ? object->GetHashCode() : KORUnicodeString();
        const KORUnicodeString recordStamp =
            hasRecord ? object->GetObjectChangeStamp() : KORUnicodeString();
        const KORUnicodeString requestHash = element.GetAttribute("hashcode").Trim().ToLower();

        // Stamp and size decide without reading the file; when only the stamp differs,
        // the file is hashed (below, all such files together) and the hash decides.
        const char* status = TAVXPLMCSALRDConstants::StatusNew;
        if (!onDisk) {
            status = TAVXPLMCSALRDConstants::StatusMissing;
        } else if (!hasRecord) {
            status = TAVXPLMCSALRDConstants::StatusNew;
        } else if (!requestHash.IsEmpty() && !recordHash.IsEmpty()) {
            status = requestHash == recordHash ? TAVXPLMCSALRDConstants::StatusUnchanged
                                               : TAVXPLMCSALRDConstants::StatusModified;
        } else {
            status = TAVXPLMCSALRDFileCheck::DecideByStamp(object, file);
        }

        if (!hasRecord) {
            object->SetFolder(folder);
            object->SetFileName(fileName);
            object->SetLRDFilePath(recordPath);
        }
        if (cadid.IsEmpty()) {
            cadid = hasRecord ? object->GetCadid() : TAVPLMCSAClientUtils::GenerateTransactionUID();
            element.SetAttribute("cadid", cadid.view());
        }
        object->SetCadid(cadid);
        if (!type.IsEmpty()) {
            object->SetType(type);
        }
        if (!phid.IsEmpty()) {
            object->SetPhid(phid);
        } else if (!object->GetPhid().IsEmpty()) {
            element.SetAttribute("phid", object->GetPhid().view());
        }
        // The object describes the file as it is now: the request's hash code when it has
        // one (the check-in computed it), else what the record says.
        if (!requestHash.IsEmpty() && TAVXPLMCSALRDRecordFormat::IsHashCode(requestHash.view())) {
            object->SetHashCode(requestHash);
        }
        if (object->GetIntegration().IsEmpty()) {
            object->SetIntegration(m_integrationName);
        }
        if (status) {
            object->SetStatus(status);
            element.SetAttribute("status", status);
        } else {
            check.AddFileToHash(path);
            pending.push_back({element, object, path, recordHash});
        }
        if (hasRecord) {
            element.SetAttribute("lrdhashcode", recordHash.view());
            element.SetAttribute("lrdchangestamp", recordStamp.view());
        }
        lrdObjectsByCadid.Insert(cadid, object);
    }
    if (!pending.empty()) {
        check.HashFiles();
        for (Pending& entry : pending) {
            const char* status = check.DecideByHash(entry.path, entry.recordHash);
            entry.object->SetStatus(status);
            entry.element.SetAttribute("status", status);
        }
    }
    step.Trace("Recognised %zu objects.", count);
    return step.Return(S_OK);
}

HRESULT
TAVXPLMCSARecognitionHandler::WriteWithCurrentStamp(const TAVXIPLMCSALRDObject_var& object) const {
    const TAVXPLMCSALRDFileCheck::FileState file =
        TAVXPLMCSALRDFileCheck::Stat(object->GetCADFilePath());
    if (!file.onDisk) {
        g_traceDetails.Trace("File not on disk, record not written: '%s'",
                             object->GetCADFilePath().c_str());
        return S_FALSE;
    }
    object->SetObjectChangeStamp(KORUnicodeString::FromInt64(file.modificationTime));
    object->SetFileSize(KORUnicodeString::FromInt64(file.size));
    if (object->GetIntegration().IsEmpty()) {
        object->SetIntegration(m_integrationName);
    }
    return TAVXPLMCSALRDRecordFile::Write(object);
}

HRESULT
TAVXPLMCSARecognitionHandler::SaveLRDObjects(const KORIDOMElement& node,
                                             const TAVXPLMCSALRDObjectDictionary& lrdObjects) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSARecognitionHandler::SaveLRDObjects");
    if (IsLRDDisabled()) {
        step.Trace("Local repository data is off for %s; nothing written.",
                   m_integrationName.c_str());
        return step.Return(S_FALSE);
    }
    const KORIDOMElement list = FirstObjectList(node);
    KORDictionary<KORIDOMElement> answers(53);
    for (KORIDOMElement element = list.IsNull() ? KORIDOMElement() : list.GetFirstChildElement();
         !element.IsNull(); element.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = element.GetAttribute("cadid");
        if (!cadid.IsEmpty()) {
            answers.Insert(cadid, element);
        }
    }
    HRESULT result = S_OK;
    for (const auto& [key, object] : lrdObjects) {
        if (!object || IsWithoutFile(object)) {
            continue;
        }
        const KORUnicodeString cadid = object->GetCadid().IsEmpty() ? key : object->GetCadid();
        if (!list.IsNull()) {
            const KORIDOMElement* answer = answers.Lookup(cadid);
            if (!answer) {
                step.Trace("cadid '%s' is not in the answer; record not written.", cadid.c_str());
                continue;
            }
            object->SetCadid(cadid);
            const KORUnicodeString phid = answer->GetAttribute("phid");
            const KORUnicodeString type = answer->GetAttribute("type");
            const KORUnicodeString hashCode = answer->GetAttribute("hashcode");
            if (!phid.IsEmpty()) {
                object->SetPhid(phid);
            }
            if (!type.IsEmpty()) {
                object->SetType(type);
            }
            if (!hashCode.IsEmpty()) {
                object->SetHashCode(hashCode);
            }
        }
        const HRESULT hr = WriteWithCurrentStamp(object);
        if (FAILED(hr)) {
            step.Trace(" Failed to save the record of cadid '%s'.", cadid.c_str());
            if (SUCCEEDED(result)) {
                result = hr;
            }
        }
    }
    return step.Return(result);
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
    HRESULT result = S_OK;
    for (const auto& object : lrdObjects) {
        if (!object || IsWithoutFile(object)) {
            continue;
        }
        const HRESULT hr = WriteWithCurrentStamp(object);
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
    const KORIDOMElement list = FirstObjectList(node);
    if (list.IsNull()) {
        return step.Return(S_OK);
    }
    const KORUnicodeString workingDirectory = WorkingDirectory(node);
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        const KORUnicodeString phid = element.GetAttribute("phid");
        if (phid.IsEmpty()) {
            continue;
        }
        TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
        object->SetPhid(phid);
        object->SetCadid(element.GetAttribute("cadid"));
        object->SetType(element.GetAttribute("type"));
        object->SetRevision(element.GetAttribute("revision"));
        object->SetLockedBy(element.GetAttribute("lockedby"));
        object->SetIntegration(m_integrationName);
        const KORUnicodeString hashCode = element.GetAttribute("hashcode").Trim();
        if (TAVXPLMCSALRDRecordFormat::IsHashCode(hashCode.view())) {
            object->SetHashCode(hashCode);
        } else {
            step.Trace("Hash code of phid '%s' is not hex; ignored.", phid.c_str());
        }
        KORStringList kinds;
        for (const auto& kind : element.GetAttribute("classification").Split('|')) {
            const KORUnicodeString trimmed = kind.Trim();
            if (!trimmed.IsEmpty() && !kinds.Contains(trimmed)) {
                kinds.Append(trimmed);
            }
        }
        if (IsWithoutFile(object->GetType()) &&
            !kinds.Contains(TAVXPLMCSALRDConstants::TypeObjectWithoutFile)) {
            kinds.Append(TAVXPLMCSALRDConstants::TypeObjectWithoutFile);
        }
        object->SetTypeKinds(kinds);
        TakeLocation(object, element, workingDirectory);
        lrdObjectsByPhid.Insert(phid, object);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSARecognitionHandler::UpdateNodeFromLRDObjects(
    const KORIDOMElement& node, const TAVXPLMCSALRDObjectDictionary& lrdObjects) const {
    const KORIDOMElement list = FirstObjectList(node);
    if (list.IsNull()) {
        return S_OK;
    }
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = element.GetAttribute("cadid");
        const KORUnicodeString phid = element.GetAttribute("phid");
        TAVXIPLMCSALRDObject_var object;
        if (!cadid.IsEmpty()) {
            object = lrdObjects.Find(cadid);
        }
        if (!object && !phid.IsEmpty()) {
            object = lrdObjects.Find(phid);
        }
        if (!object) {
            continue;
        }
        if (phid.IsEmpty() && !object->GetPhid().IsEmpty()) {
            element.SetAttribute("phid", object->GetPhid().view());
        }
        element.SetAttribute("lrdhashcode", object->GetHashCode().view());
        element.SetAttribute("lrdchangestamp", object->GetObjectChangeStamp().view());
    }
    return S_OK;
}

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
        object->SetLRDFilePath(recordPath);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSARecognitionHandler::GetLRDObjectsToUpdate(
    const KORIDOMElement& node, const TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid,
    TAVXPLMCSALRDObjectDictionary& toUpdateByCadid, KORStringList& skippedCadids) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionHandler::GetLRDObjectsToUpdate");
    const KORIDOMElement list = FirstObjectList(node);
    if (list.IsNull()) {
        return step.Return(S_OK);
    }
    const bool disabled = IsLRDDisabled();
    const KORUnicodeString workingDirectory = WorkingDirectory(node);
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = element.GetAttribute("cadid");
        const KORUnicodeString phid = element.GetAttribute("phid");
        if (cadid.IsEmpty()) {
            continue;
        }
        const TAVXIPLMCSALRDObject_var object =
            phid.IsEmpty() ? TAVXIPLMCSALRDObject_var() : lrdObjectsByPhid.Find(phid);
        std::int64_t modificationTime = -1;
        const bool matched = !disabled && object && !IsWithoutFile(object) &&
                             (object->GetCadid().IsEmpty() || object->GetCadid() == cadid) &&
                             TakeLocation(object, element, workingDirectory) &&
                             StatFile(object->GetCADFilePath(), modificationTime);
        if (!matched) {
            skippedCadids.Append(cadid);
            continue;
        }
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
    const KORIDOMElement list = FirstObjectList(requestNode);
    if (list.IsNull()) {
        return step.Return(S_OK);
    }
    const KORUnicodeString workingDirectory = WorkingDirectory(requestNode);
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = element.GetAttribute("cadid");
        const TAVXIPLMCSALRDObject_var object =
            cadid.IsEmpty() ? TAVXIPLMCSALRDObject_var() : lrdObjectsByCadid.Find(cadid);
        if (!object) {
            continue;
        }
        if (!IsWithoutFile(object) && !TakeLocation(object, element, workingDirectory)) {
            step.Trace("Refused location for cadid '%s'; no record.", cadid.c_str());
        }
        const KORUnicodeString hashCode = streamInfo.Find(cadid).Trim();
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
    const KORIDOMElement list = FirstObjectList(requestNode);
    if (list.IsNull()) {
        return step.Return(S_OK);
    }
    const KORUnicodeString workingDirectory = WorkingDirectory(requestNode);
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = element.GetAttribute("cadid");
        const KORUnicodeString phid = element.GetAttribute("phid");
        if (cadid.IsEmpty() || phid.IsEmpty()) {
            continue;
        }
        const TAVXIPLMCSALRDObject_var object = lrdObjectsByPhid.Find(phid);
        if (!object || (!object->GetCadid().IsEmpty() && object->GetCadid() != cadid)) {
            continue;
        }
        object->SetCadid(cadid);
        if (!IsWithoutFile(object)) {
            TakeLocation(object, element, workingDirectory);
        }
        lrdObjectsByCadid.Insert(cadid, object);
    }
    return step.Return(S_OK);
}
