/*
 * Turns the request document into checked objects with paths, sizes, times and MD5 codes, matches
 * them with the local repository data, and later joins them to tickets and server details.
 * ParseCheckinExRequest has to run first, since the other steps read the object list and the maps
 * it fills. One shared test decides in parsing, recognition and commit records which objects have
 * a file to send. Hashes and file stamps go into the local objects near the end, and Release then
 * empties the model. Failures tied to an object or file leave their text in m_problem.
 */
#include "checkin/TAVXPLMCSACheckinRequest.h"

#include "host/TAVPLMCSAFileHashMultiThread.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVXPLMCSARecognitionFactory.h"

#include <cstdlib>

TAVPLMCSA_TRACE_CHANNELS()

HRESULT TAVXPLMCSACheckinRequest::ParseCheckinExRequest(KORIDOMElement& root) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinExCmdHdlr::ParseCheckinExRequest");
    step.Trace("Parsing the checkinEx request...");
    const TAVIPLMCSAClientContext_var context = m_handler.GetClientContext();
    const TAVPLMCSARequest_var request = m_handler.GetRequestObject();
    if (!context || !request) {
        return step.Return(E_INVALIDARG);
    }
    root = request->GetRootElement();
    const KORUnicodeString integration = context->GetIntegrationName();
    const TAVIPLMCSAGlobalConfigObject_var gco = context->GetGCODetails(integration);
    // Without a configuration object the list is empty, so no type is exempt from the name check
    // in the loop below.
    const KORStringList withoutFile =
        gco ? gco->GetTypesOfKind("TYPE_OBJECT_WITHOUT_FILE") : KORStringList();

    KORStringList paths;
    // A null root is not refused: no objects are read, the version is 0, the loop has nothing to
    // do and hashing gets an empty path list.
    if (!root.IsNull()) {
        m_objects.Read(root);
    }
    paths.Reserve(m_objects.Size());
    m_localPaths.Reserve(m_objects.Size());
    // The version is compared as a number later: "10.0" passes the 9.0 limit, which a text
    // comparison would get wrong. Text that does not start with a number gives 0 and stays below
    // it.
    m_version = root.IsNull() ? 0 : std::atof(root.GetAttribute("version").c_str());
    for (TAVXPLMCSACADObject& object : m_objects) {
        const KORUnicodeString& cadid = object.GetCadid();
        if (cadid.IsEmpty()) {
            m_problem = "an object of the request has no cadid";
            return step.Return(E_INVALIDARG);
        }
        // The list finds the first object of a cadid: any other one gives it twice.
        if (m_objects.Find(cadid) != &object) {
            m_problem = "the cadid " + cadid + " is given twice";
            return step.Return(E_INVALIDARG);
        }
        const bool selected = object.IsSelected();
        const KORUnicodeString& origin = object.GetCadOrigin();
        if (selected && !origin.IsEmpty() && !withoutFile.Contains(object.GetType()) &&
            origin.EqualsIgnoreCase(integration.view()) &&
            (object.GetDirName().empty() || object.GetFileName().empty())) {
            step.Trace("Invalid request.filename and dirname attributes are mandatory.");
        }
        // A skipped object stays in m_objects and can still be found by cadid, but it adds no
        // path, size or hash.
        if (!IsIncluded(object)) {
            continue;
        }
        // A name with a separator or ".." would name a file outside the object's folder.
        if (!object.HasAcceptableLocation()) {
            m_problem = "the file name \"" + KORUnicodeString(object.GetStoredName()) +
                        "\" of object " + cadid + " is not a plain file name";
            return step.Return(E_INVALIDARG);
        }
        // Every file to check in must be there and readable before anything is sent.
        const KORUnicodeString& localPath = object.GetFilePath();
        // Size and time before the hash: the record written after the commit carries this
        // look, so a file changed since reads as changed, never as the hash's file.
        std::int64_t size = -1;
        std::int64_t modificationTime = -1;
        if (!TAVPLMCSASystemUtils::GetFileSizeAndTime(localPath, size, modificationTime) ||
            !TAVPLMCSASystemUtils::IsReadable(localPath)) {
            m_problem = "the file " + localPath + " of object " + cadid + " cannot be read";
            return step.Return(E_INVALIDARG);
        }
        object.SetSizeAndTime(size, modificationTime);
        step.Trace("Size of file is...%lld", static_cast<long long>(size));
        // The sum runs per object, not per distinct path: two cadids that share a 3000-byte file
        // add 6000, and the path goes into the list twice.
        m_totalBytes += size;
        m_localPaths.Insert(cadid, localPath);
        paths.Append(localPath);
    }
    step.Trace(" Starting hashcode computation... ");
    // Hashing waits until the whole loop has passed, so a bad name in the last object ends the
    // request before any file is read for its hash.
    if (FAILED(validateFileAndComputeHashcode(paths))) {
        step.Trace(" Failed while parsing computing hashcode... ");
        return step.Return(E_FAIL);
    }
    return step.Return(S_OK);
}

// The test looks at the stored folder and name. Parsing, recognition and the commit records have
// to agree on it: an object that parsing skipped has no path and no hash, so a later step must not
// treat it as a file that is sent.
bool TAVXPLMCSACheckinRequest::IsIncluded(const TAVXPLMCSACADObject& object) {
    return object.IsSelected() && !object.GetStoredFolder().IsEmpty() &&
           !object.GetStoredName().empty();
}

// Hashes all paths in one run. The result is keyed by path, so the loop afterwards goes through
// m_localPaths to bring each hash back to its cadid.
HRESULT
TAVXPLMCSACheckinRequest::validateFileAndComputeHashcode(const KORStringList& paths) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinExCmdHdlr::validateFileAndComputeHashcode");
    step.Trace("File validation and hash-code computation has started...");
    const TAVIPLMCSAClientContext_var context = m_handler.GetClientContext();
    const TAVIPLMCSAGlobalConfigObject_var gco =
        context ? context->GetGCODetails(context->GetIntegrationName())
                : TAVIPLMCSAGlobalConfigObject_var();
    const bool keepHashes = gco && gco->IsHashcodeComputationEnabled();
    if (keepHashes) {
        step.Trace(" Hash-code computation is enabled.");
    }
    KORStringDictionary hashes;
    TAVPLMCSAFileHashMultiThread hasher;
    // A failed CancelOperation is read as the wish to stop. The callback holds this, and the
    // hasher that keeps it ends with this call.
    hasher.SetCancelCallback([this] { return FAILED(m_handler.CancelOperation()); });
    const HRESULT hr = hasher.GetfilePathMD5HashCodeDico(paths, hashes);
    if (FAILED(hr)) {
        m_problem = "the files could not be read for their hash codes";
        return step.Return(hr);
    }
    m_computedHashes.Reserve(m_localPaths.Size());
    for (const auto& [cadid, path] : m_localPaths) {
        const KORUnicodeString computed = hashes.Find(path);
        TAVPLMCSAMD5Hash hash;
        // Text that does not parse as an MD5 code fails the request. After success
        // m_computedHashes therefore has an entry for every cadid of m_localPaths, which the check
        // of the upload relies on.
        if (!TAVPLMCSAMD5Hash::FromHex(computed.view(), hash)) {
            m_problem = "the file " + path + " of object " + cadid + " cannot be read";
            return step.Return(E_FAIL);
        }
        m_computedHashes.Insert(cadid, hash);
        // An empty hash code takes the computed one, written into the request: the server,
        // recognition and the commit record see it.
        TAVXPLMCSACADObject* object = m_objects.Find(cadid);
        // A hash code the request already carries stays as it is, even when it differs from the
        // computed one; m_computedHashes holds the computed one in both cases.
        if (keepHashes && object && object->GetHashCode().empty()) {
            object->SetHashCode(computed);
        }
    }
    return step.Return(S_OK);
}

// The factory picks the handler for the integration, the handler fills lrdObjects from the request
// document, and the included objects are then tested for writable records. Parsing must come
// first: with an empty m_objects the test would pass without looking at anything.
HRESULT TAVXPLMCSACheckinRequest::RecognizeObjects(const KORIDOMElement& root,
                                                   TAVXPLMCSALRDObjectDictionary& lrdObjects,
                                                   TAVXIPLMCSARecognitionHandler_var& handler) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::RecognizeObjects");
    step.Trace("Object recognition started...");
    const TAVIPLMCSAClientContext_var context = m_handler.GetClientContext();
    if (!context) {
        return step.Return(E_INVALIDARG);
    }
    const TAVXPLMCSARecognitionFactory factory(context);
    const KORUnicodeString integration = context->GetIntegrationName();
    HRESULT hr = factory.GetRecognitionHandler(integration, context->GetGCODetails(integration),
                                               root, handler);
    // A success code without a handler becomes E_FAIL, so a caller that sees success can use the
    // handler.
    if (FAILED(hr) || !handler) {
        step.Trace(" Failed in GetRecognitionHandler");
        m_problem = "the local repository data cannot be read";
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    hr = handler->Recognize(root, lrdObjects);
    if (FAILED(hr)) {
        step.Trace(" Failed in Recognize");
        m_problem = "the objects could not be recognised in the local repository data";
        return step.Return(hr);
    }
    // Every file checked in gets its record after the commit: a location that recognition
    // refuses, or a record that could not be written there, fails before anything is sent.
    TAVXPLMCSALRDObjectDictionary included(53);
    for (const TAVXPLMCSACADObject& object : m_objects) {
        if (!IsIncluded(object)) {
            continue;
        }
        const TAVXIPLMCSALRDObject_var lrdObject = lrdObjects.Find(object.GetCadid());
        // Recognition wrote the status into the element after this model read it.
        if (object.GetElement().GetAttribute("status") == "invalid" || !lrdObject) {
            m_problem = "the file of object " + KORUnicodeString(object.GetCadid()) +
                        " has an invalid location";
            return step.Return(E_INVALIDARG);
        }
        included.Insert(object.GetCadid(), lrdObject);
    }
    hr = handler->CheckLRDObjectsWritable(included, m_problem);
    if (FAILED(hr)) {
        step.Trace(" Failed: the local repository data cannot be written.");
    }
    // Other success codes, such as S_FALSE, are reduced to S_OK.
    return step.Return(FAILED(hr) ? hr : S_OK);
}

// Walks the cadids of the tickets, not those of the request, so an object without a ticket gets no
// record. It therefore needs the tickets in their final form, with the visualization files already
// appended. A ticket with the cadids a and v gives two records, one for each.
HRESULT TAVXPLMCSACheckinRequest::PrepareObjectDetailsAndTicketInfoMap(
    const TAVXPLMCSATicketInfo_var& ticketInfo, const TAVXPLMCSAServerObjectMap& serverDetails,
    TAVXPLMCSARecordMap& commitRecords) const {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::PrepareObjectDetailsAndTicketInfoMap");
    step.Trace(" Prepare object details and ticket information...");
    // No ticket information is not an error: commitRecords is left as it came in.
    if (!ticketInfo) {
        return step.Return(S_OK);
    }
    commitRecords.Reserve(m_objects.Size());
    for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
        for (const KORUnicodeString& cadid : ticket->GetCadIdList()) {
            TAVXPLMCSACommitRecord record;
            // This is null when the server's answer had no details for the cadid.
            record.server = serverDetails.Lookup(cadid);
            // Only an object the check-in sends has a file in the record.
            const TAVXPLMCSACADObject* found = m_objects.Find(cadid);
            record.object = found && IsIncluded(*found) ? found : nullptr;
            // All conditions must hold. Version 9.0 with the status "unknown" gives false because
            // the comparison ignores case, and version 8.5 gives false whatever the object says.
            record.saveWithoutVisu =
                m_version >= 9.0 && record.object && record.object->IsSaveWithoutVisu() &&
                !KORUnicodeString(record.object->GetStatus()).EqualsIgnoreCase("UNKNOWN");
            commitRecords.Insert(cadid, record);
        }
    }
    return step.Return(S_OK);
}

// Has to run before Release: the file stamps come from m_objects, so afterwards the hashes would
// still be set but without time and size. Objects that have no computed hash are left untouched.
void TAVXPLMCSACheckinRequest::TakeVerifiedHashes(const TAVXPLMCSALRDObjectDictionary& lrdObjects,
                                                  const TAVPLMCSAMD5Dictionary& hashes) const {
    for (const auto& [cadid, object] : lrdObjects) {
        const TAVPLMCSAMD5Hash* hash = hashes.Lookup(cadid);
        if (object && hash) {
            object->SetHashCode(hash->ToHex());
            // The stamp that vouches for this hash: the file as it was before it was hashed.
            const TAVXPLMCSACADObject* file = m_objects.Find(cadid);
            // A negative time or size counts as not taken, and the object then keeps the file
            // state it has.
            if (file && file->GetModificationTime() >= 0 && file->GetSize() >= 0) {
                object->SetFileState(file->GetModificationTime(), file->GetSize());
            }
        }
    }
}

// Commit records point into m_objects, so they must be finished with before this call. The problem
// text, the version and the byte total stay readable.
void TAVXPLMCSACheckinRequest::Release() {
    m_objects = TAVXPLMCSACADObjectList();
    m_computedHashes = TAVPLMCSAMD5Dictionary();
    m_localPaths = KORStringDictionary();
}
