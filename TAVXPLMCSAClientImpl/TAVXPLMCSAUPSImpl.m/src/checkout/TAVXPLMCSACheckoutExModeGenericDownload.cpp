/*
 * Fetches name, hash, synchronisation status and size of the requested objects from the server,
 * writes them onto the request's own object elements, and then runs the inherited download on that
 * completed request. The stream answer is turned into a table by id, which is matched against each
 * object's "cadid". Sizes also go into two process-wide caches, which must be filled after the old
 * conversation is removed and before the inherited command starts. Both server exchanges use this
 * object's request settings, so these are initialised again between them. A failure on the way is
 * published and ends the command before any download begins.
 */
#include "checkout/TAVXPLMCSACheckoutExModeGenericDownload.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "host/KOROmxJson.h"

#include <cmath>
#include <cstdlib>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExModeGenericDownload, TAVPLMCSACmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExModeGenericDownload, TAVIPLMCSACmdHdlr)

namespace {
// Serves both as the "Command" parameter and as the internal command name, so the two cannot drift
// apart.
constexpr const char* kStreamCommand = "getStreamAttributes";
} // namespace

double TAVXPLMCSACheckoutExModeGenericDownload::ProtocolVersion(const KORIDOMElement& request) {
    const std::string text = request.GetAttribute("version").Trim().str();
    if (text.empty()) {
        return 0;
    }
    // The whole trimmed text must be a finite number. "2.0" gives 2; "1.0b" stops at the "b", so
    // end falls short of the text's end and the result is 0; "inf" parses but is turned down by
    // isfinite.
    char* end = nullptr;
    const double version = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(version) ? version : 0;
}

HRESULT
TAVXPLMCSACheckoutExModeGenericDownload::GetStreamInfo(const KORIDOMElement& request,
                                                       KORDictionary<KORStringDictionary>& streams,
                                                       KORUnicodeString& problem) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExModeGenericDownload::GetStreamInfo");
    // The body is the complete request as it stands now, so every change ExecuteCommand made to
    // the root beforehand is sent too.
    KORUnicodeString body;
    HRESULT hr = request.Serialize(body);
    if (FAILED(hr)) {
        problem = "the stream information request could not be built";
        return step.Return(hr);
    }
    AddRequestParameter("Command", kStreamCommand);
    SetRequestBody(body, "XML");
    SetInternalCommandName(kStreamCommand);
    KORIDOMDocument answer;
    hr = ExecuteInternalCommand(answer, m_request->GetContextString());
    if (FAILED(hr)) {
        // The response's error text is appended only when there is one, so the message never ends
        // in a bare colon.
        const KORUnicodeString cause = m_response->GetErrorMessage();
        problem = "the stream information could not be fetched" +
                  (cause.IsEmpty() ? KORUnicodeString() : ": " + cause);
        return step.Return(hr);
    }
    // A call that went through can still carry a refusal, so the state in the answer is checked
    // separately from hr.
    const KORIDOMElement root = answer.GetDocumentElement();
    if (!root.GetAttribute("state").EqualsIgnoreCase(TAVXPLMCSACheckoutExKeys::StateSuccessful)) {
        const KORIDOMElement error = root.GetFirstChildElement("error");
        problem = "the server refused the stream information" +
                  (error.IsNull() ? KORUnicodeString() : ": " + error.GetTextContent().Trim());
        return step.Return(E_FAIL);
    }
    KORUnicodeString json;
    // The JSON text is parsed only if it could be extracted; a failed extraction, a parse error
    // and a top level that is no object all end with the same message.
    hr = ProcessInternalServerResponse(answer, json, m_request->GetContextString());
    KOROmxJsonValue value;
    if (FAILED(hr) || FAILED(KOROmxJson::Parse(json, value)) || !value.IsObject()) {
        problem = "the server's stream information is not readable";
        return step.Return(E_FAIL);
    }
    // The expected shape is {"response": [{"A1": {"filename": "a.prt", "filesize": "1024"}}]}: the
    // member name "A1" is the id and its value holds the facts. One array element may hold several
    // ids.
    const KOROmxJsonArray response = value.ToObject().Get("response").ToArray();
    if (!response.IsValid()) {
        problem = "the server's stream information has no response";
        return step.Return(E_FAIL);
    }
    for (const KOROmxJsonValue element : response) {
        for (const auto& member : element.ToObject()) {
            const KOROmxJsonObject facts = member.value.ToObject();
            // A member whose value is no object is passed over without failing the command; its id
            // then has no entry, and UpdateDownloadRequest leaves that object as it is.
            if (!facts.IsValid()) {
                continue;
            }
            KORStringDictionary entry(4);
            for (const char* key : {"filename", "synchroStatus", "hashcode", "filesize"}) {
                entry.Insert(key, facts.GetString(key));
            }
            streams.Insert(KORUnicodeString(member.key), entry);
        }
    }
    return step.Return(S_OK);
}

// The request is passed as const, but its elements refer to the shared document, so the attributes
// set here are seen by the download that follows. Both maps are added to, not cleared.
HRESULT TAVXPLMCSACheckoutExModeGenericDownload::UpdateDownloadRequest(
    const KORDictionary<KORStringDictionary>& streams, const KORIDOMElement& request,
    TAVXPLMCSAFileSizeMap& sizes, TAVXPLMCSAFileSizeMap& cadidSizes) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExModeGenericDownload::UpdateDownloadRequest");
    const KORIDOMElement list = GetObjectList(request);
    if (list.IsNull()) {
        return step.Return(E_FAIL);
    }
    for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
         object.MoveToNextSiblingElement()) {
        const KORUnicodeString cadid = object.GetAttribute("cadid");
        const KORStringDictionary* entry = streams.Lookup(cadid);
        if (!entry) {
            step.Trace("No stream information for : %s", cadid.c_str());
            continue; // the object keeps what it has
        }
        const KORUnicodeString name = entry->Find("filename");
        // Only a blank name is replaced: with the stored name "a.prt", a filename of " " becomes
        // "a.prt", while "b.prt" stays. The other three facts overwrite what the caller sent
        // whenever the server's text is not empty.
        if (object.GetAttribute("filename").Trim().IsEmpty() && !name.IsEmpty()) {
            step.Trace("fileName is empty updating it from streamInfo : %s", name.c_str());
            object.SetAttribute("filename", name.view());
        }
        const KORUnicodeString hash = entry->Find("hashcode");
        if (!hash.IsEmpty()) {
            object.SetAttribute("hashcode", hash.view());
        }
        const KORUnicodeString sync = entry->Find("synchroStatus");
        if (!sync.IsEmpty()) {
            object.SetAttribute("issyncwithauth", sync.view());
        }
        // The size stays text and is not checked to be a number. An object with cadid "A1", no
        // phid and size "1024" gets an entry in cadidSizes only.
        const KORUnicodeString size = entry->Find("filesize");
        if (!size.IsEmpty()) {
            object.SetAttribute("authfilesize", size.view());
            TAVXPLMCSAFileSize facts;
            facts.Insert(TAVXPLMCSACheckoutExKeys::AuthFileSize, size);
            step.Trace("oCadidFileSizeMap.Insert with AUTH_FILESIZE : %s - %s", cadid.c_str(),
                       size.c_str());
            cadidSizes.Insert(cadid, facts);
            // Objects that share a phid share one entry in sizes, but each distinct cadid keeps
            // its own in cadidSizes.
            const KORUnicodeString phid = object.GetAttribute("phid");
            if (!phid.IsEmpty()) {
                sizes.Insert(phid, facts);
            }
        }
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckoutExModeGenericDownload::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExModeGenericDownload::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    // A new conversation: nothing an earlier one left counts.
    TAVXPLMCSACheckoutExKeys::RemoveConversation();
    // The list is checked before the server is asked, so a request without one costs no call.
    KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull() || GetObjectList(root).IsNull()) {
        return step.Return(
            PublishFailure("Checkout failed: the request has no cadobjectlist", E_INVALIDARG));
    }
    // The follow-ups find this conversation as a generic one.
    root.SetAttribute("mode", "genericdownload");
    // Must come before GetStreamInfo, which serialises the request, and before
    // UpdateDownloadRequest, which looks objects up by "cadid".
    updateInputXMLWithCadId(root);
    KORDictionary<KORStringDictionary> streams(53);
    KORUnicodeString problem;
    // The helper publishes nothing itself; it describes the failure in problem, and the one answer
    // is published here.
    HRESULT hr = GetStreamInfo(root, streams, problem);
    if (FAILED(hr)) {
        return step.Return(PublishFailure("Checkout failed: " + problem, hr));
    }
    TAVXPLMCSAFileSizeMap sizes(53);
    TAVXPLMCSAFileSizeMap cadidSizes(53);
    hr = UpdateDownloadRequest(streams, root, sizes, cadidSizes);
    if (FAILED(hr)) {
        return step.Return(PublishFailure("Checkout failed: the request has no cadobjectlist", hr));
    }
    // The maps are cached even when they are empty, so an answer without sizes still leaves both
    // keys present.
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap,
                             KORBaseUnknown_var(new TAVXPLMCSAFileSizeCache(sizes)));
    // The size check counts every object by its cadid, with or without a phid.
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::CadidFileSizeMap,
                             KORBaseUnknown_var(new TAVXPLMCSAFileSizeCache(cadidSizes)));
    SetGeneric(true);
    // From protocol version 1.0 the caller may want the files only: no overwrite check.
    const bool fileOnly =
        ProtocolVersion(root) >= 1.0 && root.GetAttribute("downloadfileonly").Trim() == "TRUE";
    // The comparison is case-sensitive: version "1.0" with "TRUE" skips the overwrite check, while
    // "true", or a missing version (read as 0), keeps it.
    step.Trace("downloadfileonly : %d", fileOnly ? 1 : 0);
    SetDownloadFileOnly(fileOnly);
    // The stream request changed the parameters: the tickets start afresh.
    hr = InitServerRequest();
    if (FAILED(hr)) {
        return step.Return(
            PublishFailure("Checkout failed: the request could not be prepared", hr));
    }
    // The inherited command reads the same request, whose objects now carry the server's facts.
    return step.Return(TAVXPLMCSACheckoutExModeDownload::ExecuteCommand());
}
