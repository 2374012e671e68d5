/*
 * Sends the recognised objects to the platform and uses the one answer twice: to rewrite the local
 * records and to build the response for the integration. HandleSyncLocalRecognition sets the
 * order, and the records are written only after a successful answer. The cadid identifies a local
 * record, while the phid ties an object of the request to its details in the answer. Each record
 * is written on its own, so after a failed write some records may be new and others old. The
 * response is built last, because publishing it replaces the platform's answer.
 */
#include "recognition/TAVXPLMCSASyncLocalRecognizationCmdHdlr.h"

#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVXPLMCSALRDXMLFactory.h"

#include <unordered_set>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSASyncLocalRecognizationCmdHdlr, TAVXPLMCSAAdapterCmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSASyncLocalRecognizationCmdHdlr, TAVIPLMCSACmdHdlr)

namespace {

constexpr const char* kServerCommand = "getLRDDetails";

// Kinds of the types that belong to the product structure.
bool IsProductStructureKind(const KORUnicodeString& kind) {
    // Built once, at the first call. The match is exact and depends on case, so the caller trims
    // each token before asking.
    static const std::unordered_set<std::string> kinds = {
        "TYPE_CAD_MODEL_LIKE", "TYPE_EMBEDDED_COMPONENT_LIKE", "TYPE_REPRESENTATION_LIKE",
        "TYPE_3DREPRESENTATION_LIKE"};
    return kinds.count(kind.str()) != 0;
}

// Answer attributes copied for the integration, and the names they get there.
constexpr const char* kAttributes[][2] = {
    {"cadid", "cadid"},
    {"phid", "phid"},
    {"type", "type"},
    {"dirname", "dirname"},
    {"filename", "filename"},
    {"hashcode", "hashcode"},
    {"qvtype", "qvtype"},
    {"cadorigin", "cadorigin"},
    {"ceStamp", "cestamp"},
    {"xsStamp", "xsStamp"},
    {"macroceStamp", "macroceStamp"},
};

// Takes either the list element itself or an element above it. A null node, or one without a list,
// gives a null element, which the callers turn into a loop that runs zero times.
KORIDOMElement ObjectList(const KORIDOMElement& node) {
    if (node.IsNull()) {
        return {};
    }
    return node.GetTagName() == "cadobjectlist" ? node : node.FindFirstDescendant("cadobjectlist");
}

} // namespace

// The transaction id is made once per handler object, so the request parameter set in
// InitServerRequest and the "transactionid" of the response carry the same value.
TAVXPLMCSASyncLocalRecognizationCmdHdlr::TAVXPLMCSASyncLocalRecognizationCmdHdlr() {
    SetServerCommandName(kServerCommand);
    SetTransactionUID(TAVPLMCSAClientUtils::GenerateTransactionUID());
}

HRESULT TAVXPLMCSASyncLocalRecognizationCmdHdlr::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSASyncLocalRecognizationCmdHdlr::InitServerRequest");
    const HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    AddRequestParameter("TransactionUID", GetTransactionUID());
    AddRequestParameter("TransactionStatus", "Continue");
    // The body is the request document as it is when sent, with what recognition wrote.
    ClearRequestBody();
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSASyncLocalRecognizationCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSASyncLocalRecognizationCmdHdlr::ExecuteCommand");
    // Runs before the command name is added or anything is sent. The code CheckObjects returns is
    // not passed on; the caller sees E_INVALIDARG for any failure in it.
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    AddRequestParameter("Command", GetServerCommandName());
    return step.Return(HandleSyncLocalRecognition());
}

// Names are compared without regard to case, so an entry "ABC" also switches off the integration
// "abc". The answer has two effects: UpdateLRDObjects writes nothing, and
// SetCadAttributesForResponse leaves out macroceStamp.
bool TAVXPLMCSASyncLocalRecognizationCmdHdlr::IsLRDOff() const {
    const KORUnicodeString integration = m_clientContext->GetIntegrationName();
    for (const auto& name : m_clientContext->getLRDDisabledIntegrations()) {
        if (name.EqualsIgnoreCase(integration)) {
            return true;
        }
    }
    return false;
}

// Runs the whole exchange: recognise, send, sort the answer, choose the records, write them,
// answer. The order matters, since choosing needs both the recognised root and the answer indexed
// in byPhid, and the response must not report success before the writes have succeeded.
HRESULT TAVXPLMCSASyncLocalRecognizationCmdHdlr::HandleSyncLocalRecognition() {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSASyncLocalRecognizationCmdHdlr::HandleSyncLocalRecognition");
    step.Trace("SyncLocalRecognition command started...");
    KORIDOMElement root;
    TAVXIPLMCSARecognitionHandler_var recognition;
    HRESULT hr = RecognizeRequest(step, root, recognition);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // A failed send publishes its failure; an answer that is not successful is the response.
    // Either way no record is touched.
    hr = SendAndCheckState(step, " Failed in TAVPLMCSACmdHdlr::ExecuteCommand",
                           " Failed (no record is touched): the platform answered with state ");
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // What is needed from the platform is read from this document. CreateSuccessResponse builds a
    // separate document and publishes that one, so the answer's elements stay a source and are not
    // edited.
    const KORIDOMDocument answerDocument = m_response->GetDocument();
    const KORIDOMElement answer = answerDocument.GetDocumentElement();

    KORStringList nonPsCadids;
    FilterPsAndNonPsObjects(nonPsCadids, answer);
    TAVXPLMCSALRDObjectDictionary byPhid(53);
    hr = recognition->GetLRDObjectsFromNode(answer, byPhid);
    if (FAILED(hr)) {
        return step.Return(PublishFailure("the platform's answer cannot be read", hr));
    }
    TAVXPLMCSALRDObjectDictionary toUpdate(53);
    KORStringList skipped;
    hr = recognition->GetLRDObjectsToUpdate(root, byPhid, toUpdate, skipped);
    if (FAILED(hr)) {
        return step.Return(PublishFailure("the records to update cannot be chosen", hr));
    }
    // A skipped record is not an error. It is only traced, and the object can still appear in the
    // response with the platform's attributes although its local record stayed as it was.
    for (const auto& cadid : skipped) {
        step.Trace("Record of %s not updated (not matched, not on disk or LRD off).",
                   cadid.c_str());
    }
    // S_FALSE, returned when local data is off, passes the FAILED test below, so the integration
    // still gets the platform's attributes. A real write error replaces the success response with
    // a published failure, even if other records were written.
    hr = UpdateLRDObjects(recognition, nonPsCadids, answer, toUpdate, byPhid);
    if (FAILED(hr)) {
        return step.Return(PublishFailure("the local repository data could not be written", hr));
    }
    return step.Return(CreateSuccessResponse(root, answer));
}

// Collects the cadids whose classification holds at least one kind outside the product structure.
// One such token is enough: "TYPE_CAD_MODEL_LIKE|TYPE_X" puts the object on the list, while
// "TYPE_CAD_MODEL_LIKE" alone or an empty classification does not. Each cadid is listed once, and
// objects without one are ignored. UpdateLRDObjects uses the list to decide whose related records
// are kept.
HRESULT
TAVXPLMCSASyncLocalRecognizationCmdHdlr::FilterPsAndNonPsObjects(KORStringList& nonPsCadids,
                                                                 const KORIDOMElement& answer) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSASyncLocalRecognizationCmdHdlr::FilterPsAndNonPsObjects");
    step.Trace("Filtering the PS and Non-PS objects...");
    const KORIDOMElement list = ObjectList(answer);
    for (KORIDOMElement object = list.IsNull() ? KORIDOMElement() : list.GetFirstChildElement();
         !object.IsNull(); object.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = object.GetAttribute("cadid");
        for (const auto& token : object.GetAttribute("classification").Split('|')) {
            const KORUnicodeString kind = token.Trim();
            if (!kind.IsEmpty() && !IsProductStructureKind(kind) && !cadid.IsEmpty() &&
                !nonPsCadids.Contains(cadid)) {
                nonPsCadids.Append(cadid);
                step.Trace("Added %s to Non-PS Objects list", cadid.c_str());
            }
        }
    }
    return step.Return(S_OK);
}

// Writes one record file per chosen object, merging the platform's data with what the existing
// record knows and the platform's data does not replace. The objects in toUpdate are changed in
// place while this happens. Returns S_FALSE when local data is off, otherwise S_OK or the first
// write error.
HRESULT TAVXPLMCSASyncLocalRecognizationCmdHdlr::UpdateLRDObjects(
    const TAVXIPLMCSARecognitionHandler_var& /*handler*/, const KORStringList& nonPsCadids,
    const KORIDOMElement& /*answer*/, TAVXPLMCSALRDObjectDictionary& toUpdate,
    const TAVXPLMCSALRDObjectDictionary& /*byPhid*/) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSASyncLocalRecognizationCmdHdlr::UpdateLRDObjects");
    step.Trace("Updating the LRD objects...");
    if (IsLRDOff()) {
        step.Trace("Local repository data is off for this integration; nothing written.");
        return step.Return(S_FALSE);
    }
    const KORUnicodeString integration = m_clientContext->GetIntegrationName();
    TAVXIPLMCSALRDXMLHandler_var files;
    HRESULT hr = TAVXPLMCSALRDXMLFactory::GetLRDXMLHandler(
        m_clientContext->GetGCODetails(integration), files);
    if (FAILED(hr) || !files) {
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    // Keeps the first write error while the loop goes on. With three records of which the second
    // fails, the first and third are written, written ends at 2 and the second's code is returned.
    HRESULT result = S_OK;
    std::size_t written = 0;
    for (const auto& [cadid, object] : toUpdate) {
        // These entries are passed over without an error and are not counted as written: a null
        // object, one whose flag is not set, one of the two kinds excluded here, and one with no
        // path to write to.
        if (!object || !object->IsFlagSet() || object->HasTypeKind("TYPE_OBJECT_WITHOUT_FILE") ||
            object->HasTypeKind("TYPE_VANTIRO_LIKE") || object->GetLRDFilePath().IsEmpty()) {
            continue;
        }
        TAVXIPLMCSALRDObject_var existing;
        const HRESULT read = files->ReadLRDFile(object->GetLRDFilePath(), existing);
        // A record keeps vouching for its file only for the content it was taken of: its
        // stamp and size stay when the platform's hash code is the record's, and are cleared
        // otherwise, so the next status check hashes the file instead of trusting the stamp.
        object->SetObjectChangeStamp({});
        object->SetFileSize({});
        if (read == S_OK && existing) {
            // The empty test matters because two empty hash codes would compare equal, and the old
            // stamp and size would then be kept with no evidence that the content is the same.
            if (!existing->GetHashCode().IsEmpty() &&
                existing->GetHashCode().EqualsIgnoreCase(object->GetHashCode())) {
                object->SetObjectChangeStamp(existing->GetObjectChangeStamp());
                object->SetFileSize(existing->GetFileSize());
            }
            // Revision and lock holder come from the old record whether or not the hash codes
            // agree, replacing what the object held.
            object->SetRevision(existing->GetRevision());
            object->SetLockedBy(existing->GetLockedBy());
            // Only objects on the non-product-structure list keep the old record's relations,
            // added to those the object already has. For the others the relations are just the
            // ones the object brings along.
            if (nonPsCadids.Contains(cadid)) {
                for (const auto& related : existing->GetRelatedLRDObjects()) {
                    object->AddRelatedLRDObject(related);
                }
            }
        } else if (FAILED(read)) {
            // A read that succeeds but gives no record takes neither branch: the new record is
            // written with stamp and size empty, and nothing is traced.
            step.Trace("The record of %s cannot be read; it is replaced.", cadid.c_str());
        }
        // The dictionary key wins over any cadid the object carried, so the record is written
        // under the identifier it was chosen by.
        object->SetCadid(cadid);
        if (object->GetIntegration().IsEmpty()) {
            object->SetIntegration(integration);
        }
        // Must come after the IsFlagSet test above and before the write, so the mark that selected
        // the object is not set in the record handed to WriteLRDFile.
        object->SetFlag({});
        const HRESULT hrWrite = files->WriteLRDFile(object);
        if (FAILED(hrWrite)) {
            step.Trace(" Failed to write the record of %s.", cadid.c_str());
            if (SUCCEEDED(result)) {
                result = hrWrite;
            }
            continue;
        }
        ++written;
    }
    step.Trace("LRD Updated for PS Objects... (%zu records)", written);
    return step.Return(result);
}

// Builds one attribute table per phid from the answer, stored under the names the integration
// expects, so "ceStamp" is stored as "cestamp". Objects without a phid are left out, since nothing
// could look them up. The phids list receives each phid once, in the order of the answer.
HRESULT TAVXPLMCSASyncLocalRecognizationCmdHdlr::SetCadAttributesForResponse(
    const KORIDOMElement& answer, KORStringList& phids, AttributeTables& tables) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSASyncLocalRecognizationCmdHdlr::SetCadAttributesForResponse");
    const bool lrdOff = IsLRDOff();
    const KORIDOMElement list = ObjectList(answer);
    for (KORIDOMElement object = list.IsNull() ? KORIDOMElement() : list.GetFirstChildElement();
         !object.IsNull(); object.MoveToNextSiblingElement()) {
        const KORUnicodeString phid = object.GetAttribute("phid");
        if (phid.IsEmpty()) {
            continue;
        }
        KORStringDictionary table(53);
        for (const auto& [from, to] : kAttributes) {
            const KORUnicodeString value = object.GetAttribute(from);
            // The string_view makes this a comparison of text; two plain char pointers would be
            // compared by address. Only macroceStamp is dropped when empty or when local data is
            // off. The other attributes are stored even when empty.
            if (std::string_view(from) == "macroceStamp" && (lrdOff || value.IsEmpty())) {
                continue;
            }
            table.Insert(to, value);
        }
        if (!phids.Contains(phid)) {
            phids.Append(phid);
        }
        tables.Insert(phid, table);
    }
    return step.Return(S_OK);
}

// Appends one "cadobject" to the response list from the table of the given phid. Returns S_FALSE
// and appends nothing when the answer had no such phid, and E_FAIL only when the element cannot be
// created.
HRESULT TAVXPLMCSASyncLocalRecognizationCmdHdlr::FilterPhidsAndCreateCadObjectNode(
    const KORUnicodeString& phid, const KORUnicodeString& cadid, const AttributeTables& tables,
    KORIDOMElement& list) {
    const KORStringDictionary* table = tables.Lookup(phid);
    // The exact lookup comes first; the scan over all tables runs only when it misses, and finds a
    // phid that differs in case, such as "ab12" for "AB12".
    if (!table) {
        for (const auto& [key, value] : tables) {
            if (key.EqualsIgnoreCase(phid)) {
                table = &value;
                break;
            }
        }
    }
    if (!table) {
        return S_FALSE;
    }
    KORIDOMElement object = list.AppendNewElement("cadobject");
    if (object.IsNull()) {
        g_traceDetails.Trace(" Failed in CreateElement - commandroot.");
        return E_FAIL;
    }
    for (const auto& [from, to] : kAttributes) {
        const KORUnicodeString* value = table->Lookup(to);
        // A name missing from the table leaves the attribute out, while a stored empty value gives
        // an attribute that is present and empty.
        if (value) {
            object.SetAttribute(to, value->view());
        }
    }
    // The integration's own identifier, whatever the platform calls the object.
    object.SetAttribute("cadid", cadid.view());
    return S_OK;
}

// Builds the integration's answer by walking the request's list, not the platform's. If the
// request names A, B and C and the answer holds C, A and D, the response lists A then C: the order
// is the request's, B has no details, and D was not asked for.
HRESULT
TAVXPLMCSASyncLocalRecognizationCmdHdlr::CreateSuccessResponse(const KORIDOMElement& requestRoot,
                                                               const KORIDOMElement& answer) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSASyncLocalRecognizationCmdHdlr::CreateSuccessResponse");
    KORStringList phids;
    AttributeTables tables(53);
    SetCadAttributesForResponse(answer, phids, tables);

    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement response = document.CreateDocumentElement("response");
    if (response.IsNull()) {
        step.Trace(" Failed in CreateElement - response.");
        return step.Return(PublishFailure("the answer cannot be built", E_FAIL));
    }
    // Copies whatever attributes the root of the platform's answer has, without a fixed list of
    // names.
    for (const auto& name : answer.GetAttributeNames()) {
        response.SetAttribute(name.view(), answer.GetAttribute(name.view()).view());
    }
    KORIDOMElement info = response.AppendNewElement("info");
    if (info.IsNull()) {
        step.Trace(" Failed in CreateElement - info.");
        return step.Return(PublishFailure("the answer cannot be built", E_FAIL));
    }
    info.SetAttribute("transactionid", GetTransactionUID().view());
    KORIDOMElement list = info.AppendNewElement("cadobjectlist");
    const KORIDOMElement requestList = ObjectList(requestRoot);
    for (KORIDOMElement object = requestList.IsNull() ? KORIDOMElement()
                                                      : requestList.GetFirstChildElement();
         !object.IsNull(); object.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = object.GetAttribute("cadid");
        const KORUnicodeString phid = object.GetAttribute("phid");
        // Both identifiers are needed: the phid finds the details and the cadid is written into
        // the response object.
        if (cadid.IsEmpty() || phid.IsEmpty()) {
            continue;
        }
        // S_FALSE does not count as FAILED, so an object unknown to the platform is left out and
        // the loop goes on.
        if (FAILED(FilterPhidsAndCreateCadObjectNode(phid, cadid, tables, list))) {
            return step.Return(PublishFailure("the answer cannot be built", E_FAIL));
        }
    }
    return step.Return(ProcessServerResponse(document));
}

HRESULT
TAVXPLMCSASyncLocalRecognizationCmdHdlr::ProcessServerResponse(const KORIDOMDocument& answer) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSASyncLocalRecognizationCmdHdlr::ProcessServerResponse");
    // One routine makes the answer final: the text and Response.xml beside the request.
    const HRESULT hr = m_response->Publish(answer);
    // The local records are already written by now; a failure here changes only the code returned,
    // not the records.
    if (FAILED(hr)) {
        step.Trace(" Failed to write the response.");
    }
    return step.Return(hr);
}
