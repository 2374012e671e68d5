#include "checkin/TAVXPLMCSACheckinRequest.h"

#include "host/TAVPLMCSAFileHashMultiThread.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVXPLMCSARecognitionFactory.h"

#include <cstdlib>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

bool IsTrue(const KORUnicodeString& text) {
    return text.EqualsIgnoreCase("true");
}

KORUnicodeString WithoutTrailingBackslashes(KORUnicodeString folder) {
    while (folder.EndsWith("\\")) {
        folder = folder.SubString(0, folder.Length() - 1);
    }
    return folder;
}

} // namespace

HRESULT TAVXPLMCSACheckinRequest::ParseCheckinExRequest(KORIDOMElement& root,
                                                        TAVXPLMCSARecordMap& objectDetails) {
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
    const KORStringList withoutFile =
        gco ? gco->GetTypesOfKind("TYPE_OBJECT_WITHOUT_FILE") : KORStringList();

    KORStringList paths;
    KORStringDictionary cadidToPath;
    KORDictionary<KORIDOMElement> cadidToElement;
    KORStringDictionary seenCadids;
    const KORIDOMElement list =
        root.IsNull() ? KORIDOMElement() : root.FindFirstDescendant("cadobjectlist");
    if (!list.IsNull()) {
        const double version = std::atof(root.GetAttribute("version").c_str());
        for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
             object.MoveToNextSiblingElement()) {
            const KORUnicodeString cadid = object.GetAttribute("cadid");
            if (cadid.IsEmpty()) {
                m_problem = "an object of the request has no cadid";
                return step.Return(E_INVALIDARG);
            }
            if (seenCadids.Contains(cadid)) {
                m_problem = "the cadid " + cadid + " is given twice";
                return step.Return(E_INVALIDARG);
            }
            seenCadids.Insert(cadid, cadid);
            const bool selected = IsTrue(object.GetAttribute("selected"));
            const KORUnicodeString type = object.GetAttribute("type");
            const KORUnicodeString fileName = object.GetAttribute("filename");
            const KORUnicodeString dirName = object.GetAttribute("dirname");
            const KORUnicodeString origin = object.GetAttribute("cadorigin");
            if (selected && !origin.IsEmpty() && !withoutFile.Contains(type) &&
                origin.EqualsIgnoreCase(integration.view()) &&
                (dirName.IsEmpty() || fileName.IsEmpty())) {
                step.Trace("Invalid request.filename and dirname attributes are mandatory.");
            }
            KORUnicodeString plmType = object.GetAttribute("bustype");
            if (plmType.IsEmpty()) {
                plmType = object.GetAttribute("qv_type");
            }
            if (plmType.IsEmpty()) {
                plmType = "null";
            }
            KORUnicodeString storedFolder = object.GetAttribute("qvdirname");
            if (storedFolder.IsEmpty()) {
                storedFolder = dirName;
            }
            KORUnicodeString storedName = object.GetAttribute("qvfilename");
            if (storedName.IsEmpty()) {
                storedName = fileName;
            }
            storedFolder = WithoutTrailingBackslashes(storedFolder);
            if (!selected || storedFolder.IsEmpty() || storedName.IsEmpty()) {
                continue;
            }
            const KORUnicodeString fullPath = storedFolder + "\\" + storedName;
            KORStringDictionary record;
            record.Insert("cadid", cadid);
            record.Insert("CADTYPE", type);
            record.Insert("QVTYPE", plmType);
            record.Insert("FILENAME", storedName);
            record.Insert("QVFILENAME", storedName);
            record.Insert("FILENAMEWITHPATH", fullPath);
            record.Insert("HASHCODE", object.GetAttribute("hashcode"));
            if (version >= 9.0 && IsTrue(object.GetAttribute("savewithoutvisu")) &&
                !object.GetAttribute("status").EqualsIgnoreCase("UNKNOWN")) {
                record.Insert("SAVEWITHOUTVISU", "TRUE");
            }
            objectDetails.Insert(cadid, record);
            cadidToElement.Insert(cadid, object);

            // Every file to check in must be there and readable before anything is sent.
            const KORUnicodeString localPath = TAVPLMCSAPath::Join(storedFolder, storedName);
            const std::int64_t size = TAVPLMCSASystemUtils::GetFileSize(localPath);
            if (size < 0 || !TAVPLMCSASystemUtils::IsReadable(localPath)) {
                m_problem = "the file " + localPath + " of object " + cadid + " cannot be read";
                return step.Return(E_INVALIDARG);
            }
            step.Trace("Size of file is...%lld", static_cast<long long>(size));
            m_totalBytes += size;
            cadidToPath.Insert(cadid, localPath);
            m_localPaths.Insert(cadid, localPath);
            paths.Append(localPath);
        }
    }
    step.Trace(" Starting hashcode computation... ");
    if (FAILED(validateFileAndComputeHashcode(paths, cadidToPath, cadidToElement, objectDetails))) {
        step.Trace(" Failed while parsing computing hashcode... ");
        return step.Return(E_FAIL);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckinRequest::validateFileAndComputeHashcode(
    const KORStringList& paths, const KORStringDictionary& cadidToPath,
    KORDictionary<KORIDOMElement>& cadidToElement, TAVXPLMCSARecordMap& objectDetails) {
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
    hasher.SetCancelCallback([this] { return FAILED(m_handler.CancelOperation()); });
    const HRESULT hr = hasher.GetfilePathMD5HashCodeDico(paths, hashes);
    if (FAILED(hr)) {
        m_problem = "the files could not be read for their hash codes";
        return step.Return(hr);
    }
    for (const auto& [cadid, path] : cadidToPath) {
        const KORUnicodeString computed = hashes.Find(path);
        if (computed.IsEmpty()) {
            m_problem = "the file " + path + " of object " + cadid + " cannot be read";
            return step.Return(E_FAIL);
        }
        m_computedHashes.Insert(cadid, computed);
        KORStringDictionary* record = objectDetails.Lookup(cadid);
        if (!keepHashes || !record || !record->Find("HASHCODE").IsEmpty()) {
            continue;
        }
        record->Insert("HASHCODE", computed);
        if (KORIDOMElement* element = cadidToElement.Lookup(cadid)) {
            element->SetAttribute("hashcode", computed.view());
        }
    }
    return step.Return(S_OK);
}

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
    if (FAILED(hr) || !handler) {
        step.Trace(" Failed in GetRecognitionHandler");
        m_problem = "the local repository data cannot be read";
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    hr = handler->Recognize(root, lrdObjects);
    if (FAILED(hr)) {
        step.Trace(" Failed in Recognize");
        m_problem = "the objects could not be recognised in the local repository data";
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckinRequest::PrepareObjectDetailsAndTicketInfoMap(
    const TAVXPLMCSATicketInfo_var& ticketInfo, const TAVXPLMCSARecordMap& serverDetails,
    TAVXPLMCSARecordMap objectDetails, TAVXPLMCSARecordMap& commitRecords) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::PrepareObjectDetailsAndTicketInfoMap");
    step.Trace(" Prepare object details and ticket information...");
    if (!ticketInfo) {
        return step.Return(S_OK);
    }
    for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
        for (const KORUnicodeString& cadid : ticket->GetCadIdList()) {
            const KORStringDictionary server = serverDetails.Find(cadid);
            const KORStringDictionary details = objectDetails.Find(cadid);
            KORStringDictionary record;
            record.Insert("QVTYPE", server.Find("TYPE"));
            record.Insert("CVID", server.Find("PHID"));
            record.Insert("STORE", "STORE");
            record.Insert("FILENAME", details.Find("FILENAME"));
            record.Insert("QVFILENAME", details.Find("QVFILENAME"));
            record.Insert("FILENAMEWITHPATH", details.Find("FILENAMEWITHPATH"));
            record.Insert("HASHCODE", details.Find("HASHCODE"));
            record.Insert("CADID", cadid);
            record.Insert("CADTYPE", details.Find("CADTYPE"));
            if (!details.Find("SAVEWITHOUTVISU").IsEmpty()) {
                record.Insert("SAVEWITHOUTVISU", details.Find("SAVEWITHOUTVISU"));
            }
            commitRecords.Insert(cadid, record);
        }
    }
    return step.Return(S_OK);
}
