/*
 * Asks the server for upload tickets for the files of a check-in and turns the answer into ticket
 * objects for the transfer. The request side writes one JSON record per object with a file, adds
 * the size of a visualization file to its parent, and remembers sizes and links by cadid. The
 * answer side accepts a ticket only if its cadids, paths and names fit what was asked, so it
 * depends on the maps the request side filled. A last pass appends the visualization files to the
 * tickets of their parents. When a step fails, m_problem carries the reason.
 */
#include "checkin/TAVXPLMCSACheckinTicket.h"

#include "host/KOROmxJson.h"
#include "host/KOROmxJsonTextWriter.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSAPathUtils.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVPLMCSATicketFactory.h"
#include "host/TAVPLMCSAUrl.h"

#include <utility>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckinTicket, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_CREATION(TAVXPLMCSACheckinTicket)

namespace {

constexpr const char* kTicketCommand = "getMultipleTicketsForCheckin";
// The body goes into its deflated form in pieces of about this size; the trace shows its
// first kTracedBodyBytes (a trace line is cut at about 1 KiB).
constexpr std::size_t kBodyPieceBytes = 64 * 1024;
constexpr std::size_t kTracedBodyBytes = 2048;

// The array counts from 1, so three entries are read at 1, 2 and 3. A missing key or a value that
// is no array gives an empty list, which AddTicket then judges by its length.
KORStringList StringsOf(const KOROmxJsonObject& location, const char* key) {
    KORStringList out;
    const KOROmxJsonArray array = location.Get(key).ToArray();
    if (array.IsValid() && array.Size() > 0) {
        out.Reserve(array.Size());
    }
    for (std::size_t i = 1; array.IsValid() && i <= array.Size(); ++i) {
        out.Append(array.GetString(i));
    }
    return out;
}

// An empty list counts as all empty too, which suits the caller, as it only clears the list in
// that case.
bool AllEmpty(const KORStringList& texts) {
    for (const KORUnicodeString& text : texts) {
        if (!text.IsEmpty()) {
            return false;
        }
    }
    return true;
}

} // namespace

TAVXPLMCSACheckinTicket::TAVXPLMCSACheckinTicket() {
    SetInternalCommandName(kTicketCommand);
}

// Keeps the configuration object that later tells visualization types from others, so it has to
// run before the command is executed. Without that object every CAD object is handled as a regular
// one.
HRESULT TAVXPLMCSACheckinTicket::SetClientContext(const TAVIPLMCSAClientContext_var& context) {
    const HRESULT hr = TAVPLMCSACmdHdlr::SetClientContext(context);
    if (context) {
        const KORUnicodeString integration = context->GetIntegrationName();
        m_gco = context->GetGCODetails(integration);
        g_traceDetails.Trace("integrationName : %s", integration.c_str());
        g_traceDetails.Trace("_GCOObject is : %d", m_gco ? 1 : 0);
    }
    return hr;
}

// The base class goes first, then the parameters are added. The zip flag is read here, so it must
// have its final value before this call.
HRESULT TAVXPLMCSACheckinTicket::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinTicket::InitServerRequest");
    HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    // A missing context fails even when the base class succeeded, because the parameters below are
    // taken from it.
    if (FAILED(hr) || !m_clientContext) {
        return step.Return(FAILED(hr) ? hr : E_INVALIDARG);
    }
    step.Trace(" Initialize server request");
    AddRequestParameter("Accept-Language", m_clientContext->GetLanguage());
    AddRequestParameter("ClientMachineName", m_clientContext->GetClientMachineName());
    AddRequestParameter("IsOSWindows", m_clientContext->IsOSWindows() ? "true" : "false");
    AddRequestParameter("IntegrationName", m_clientContext->GetIntegrationName());
    AddRequestParameter("TransactionUID", GetTransactionUID());
    AddRequestParameter("version", "");
    // The server is told the zip flag the FCS client is actually given.
    AddRequestParameter("IsUseZipOn", m_zip ? "true" : "false");
    AddRequestParameter("Command", kTicketCommand);
    // The body is still empty at this point; ExecuteCommand attaches the real one to the server
    // call as a stream.
    SetRequestBody("", "JSON");
    return step.Return(S_OK);
}

// The size is read from disk at the time of the ticket request, and both callers take a negative
// value as a file that cannot be read.
std::int64_t TAVXPLMCSACheckinTicket::FileSize(const TAVXPLMCSACADObject& object) {
    const std::int64_t size = TAVPLMCSASystemUtils::GetFileSize(object.GetFilePath());
    g_traceDetails.Trace("Size of file is...%lld", static_cast<long long>(size));
    return size;
}

// Works in two passes over the objects. Visualization objects come first, because their size must
// be set on the parent before the parent's record is written; the second pass writes the records
// in request order.
HRESULT TAVXPLMCSACheckinTicket::GetFileDetailsObjListForTicket() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinTicket::GetFileDetailsObjListForTicket");
    step.Trace("Processing to get file details...");
    // The body is written as the records are made, a piece at a time into its deflated form:
    // as a value it would take several times the text's memory for a large check-in, and
    // whole it would still take tens of MB while the upload and the metadata need theirs.
    m_body = std::make_shared<KORDeflatedBodySource>();
    m_bodyHead.clear();
    // The writer appends to this buffer by reference, so flush can empty it between records while
    // the writer goes on with the same document.
    std::string body;
    KOROmxJsonTextWriter json(body);
    // The head is filled only up to its limit: with 2000 bytes held, the next piece adds at most
    // 48. The buffer is emptied even if the append fails, so callers have to look at the result.
    const auto flush = [&]() {
        if (m_bodyHead.size() < kTracedBodyBytes) {
            m_bodyHead.append(body, 0, kTracedBodyBytes - m_bodyHead.size());
        }
        const HRESULT hr = m_body->Append(body);
        body.clear();
        return hr;
    };
    json.StartObject();
    json.Key("input");
    json.StartArray();
    // Closes the array and the object, then flushes, so the closing brackets are part of the last
    // piece. The deflated body is finished even after an earlier failure, and the first failure is
    // the one returned.
    const auto finish = [&]() {
        json.EndArray();
        json.EndObject();
        HRESULT hr = json.Finish();
        const HRESULT appended = flush();
        hr = FAILED(hr) ? hr : appended;
        const HRESULT finished = m_body->Finish();
        if (FAILED(hr) || FAILED(finished)) {
            m_problem = "the ticket request could not be written";
            return FAILED(hr) ? hr : finished;
        }
        return hr;
    };
    // With no objects the body is still complete JSON, an "input" key with an empty array, and the
    // command is sent all the same.
    if (!m_objects || m_objects->IsEmpty()) {
        return step.Return(finish());
    }
    // Visualization objects ride on the object they belong to; the parent must exist.
    step.Trace("Filtering visual ids...");
    // These pointers lead into m_objects, so the list must not gain or lose objects until the
    // second pass is over.
    std::vector<TAVXPLMCSACADObject*> regular;
    for (TAVXPLMCSACADObject& object : *m_objects) {
        const KORUnicodeString& cadid = object.GetCadid();
        const bool visual = !object.GetParentId().empty() && !cadid.IsEmpty() && m_gco &&
                            m_gco->IsTypeOfKind(object.GetType(), "TYPE_VISUALIZATION_LIKE");
        TAVXPLMCSACADObject* parent = visual ? m_objects->Find(object.GetParentId()) : nullptr;
        // A visualization object whose parent is not in the request is handled as a regular object
        // and gets a record of its own.
        if (!visual || !parent) {
            regular.push_back(&object);
            continue;
        }
        // Size and upload use the same file: the stored folder and name.
        if (!object.HasAcceptableLocation()) {
            m_problem = "the file name \"" + KORUnicodeString(object.GetStoredName()) +
                        "\" of object " + cadid + " is not a plain file name";
            return step.Return(E_INVALIDARG);
        }
        const std::int64_t size = FileSize(object);
        if (size < 0) {
            m_problem = "the visualization file of object " + cadid + " cannot be read";
            return step.Return(E_INVALIDARG);
        }
        parent->SetVisualization(size);
        m_sizes.Insert(cadid, size);
        // Keyed by the parent, since the server's tickets carry the parent's cadid and
        // UpdateVisualization starts from there.
        m_visualizations.Insert(parent->GetCadid(), cadid);
    }
    step.Trace("Getting file details...");
    const auto field = [&json](std::string_view key, std::string_view value) {
        json.Key(key);
        json.String(value);
    };
    for (TAVXPLMCSACADObject* object : regular) {
        const KORUnicodeString& cadid = object->GetCadid();
        // An object skipped here does not enter m_fileDetails, so a ticket that names it is
        // refused later.
        if (!object->IsSelected() || object->GetStoredFolder().IsEmpty() ||
            object->GetStoredName().empty()) {
            continue;
        }
        if (!object->HasAcceptableLocation()) {
            m_problem = "the file name \"" + KORUnicodeString(object->GetStoredName()) +
                        "\" of object " + cadid + " is not a plain file name";
            return step.Return(E_INVALIDARG);
        }
        std::int64_t size = FileSize(*object);
        if (size < 0) {
            m_problem =
                "the file " + object->GetFilePath() + " of object " + cadid + " cannot be read";
            return step.Return(E_INVALIDARG);
        }
        std::int64_t visuSize = 0;
        // A visualization size that is not a number counts as no visualization. With a file of
        // 3000 bytes and a visualization of 500, the record says count 2 and 3500 bytes; without
        // one it says count 1 and 3000 bytes.
        const bool withVisu = object->HasVisualization() &&
                              KORUnicodeString(object->GetVisuFileSize()).ToInt64(visuSize);
        size += withVisu ? visuSize : 0;
        json.StartObject();
        field("cadid", cadid.view());
        field("cadType", object->GetType());
        field("bustype", object->GetPlmType().view());
        field("streamKind", "");
        field("format", "");
        field("cadOrigin", "");
        field("fileNamePath", object->GetWirePath().view());
        field("count", withVisu ? "2" : "1");
        field("fileSizeInBytes", KORUnicodeString::FromInt64(size).view());
        json.EndObject();
        // The size kept for the parent includes its visualization, 3500 in that case, so ticket
        // totals summed from these sizes need no addition when the visualization file is appended.
        m_sizes.Insert(cadid, size);
        m_totalSize += size;
        m_fileCount += withVisu ? 2 : 1;
        // Serves as the set of cadids a ticket was asked for; the value itself carries nothing.
        m_fileDetails.Insert(cadid, true);
        // Flushing happens between records, so a piece can exceed the limit by part of one record:
        // at 65400 bytes the buffer waits, and a further 300 bytes make it go out at 65700.
        if (body.size() >= kBodyPieceBytes && FAILED(flush())) {
            m_problem = "the ticket request could not be written";
            return step.Return(E_OUTOFMEMORY);
        }
    }
    return step.Return(finish());
}

// Writes the body, sends it, checks the server's state, reads the tickets and adds the
// visualization files. The objects, the ticket information, the request and the response have to
// be set beforehand. Large texts are let go as soon as the next step no longer needs them.
HRESULT TAVXPLMCSACheckinTicket::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinTicket::ExecuteCommand");
    step.Trace("Process to get multiple tickets from FCS server...");
    if (!m_clientContext || !m_ticketInfo || !m_request || !m_response) {
        return step.Return(E_INVALIDARG);
    }
    HRESULT hr = GetFileDetailsObjListForTicket();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // A trace line is cut long before the end of a large body: its first part is what shows.
    step.Trace("Input json string for getMultipleTicketsForCheckin command: %s",
               m_bodyHead.c_str());
    // Assigning a new string lets the buffer go, where clear would usually keep its capacity.
    m_bodyHead = std::string();
    // The body is sent from the call and goes with it: the handler keeps no copy of it while
    // the answer is read.
    SetRequestBody("", "JSON");
    TAVPLMCSAServerCall call = MakeServerCall(kTicketCommand);
    // After the move m_body is null, so the reset that follows the call drops the last reference
    // held here, before the answer is handled.
    call.bodySource = std::move(m_body);
    step.Trace(" %s (%s)", kTicketCommand, m_contextString.c_str());
    TAVPLMCSAServerCallResult result = Call(call);
    call.bodySource.reset();
    if (!result.Succeeded()) {
        step.Trace(" Failed to send %s: %s", kTicketCommand, result.cause.c_str());
        m_response->SetErrorMessage(result.cause);
        m_problem = "the upload tickets could not be had: " + result.cause;
        return step.Return(result.code);
    }
    KORIDOMDocument answer = result.envelope;
    // The result refers to the same document as answer; it has to let go first, or emptying answer
    // further down would not free the envelope.
    result = TAVPLMCSAServerCallResult();
    // A call that went through can still carry a refusal: only the successful state counts, and
    // the text of the error element, if there is one, is added to the message.
    if (answer.GetDocumentElement().GetAttribute("state") != TAVPLMCSA_STATE_SUCCESSFUL) {
        m_problem = "the server refused the upload tickets";
        const KORIDOMElement error = answer.GetDocumentElement().GetFirstChildElement("error");
        if (!error.IsNull()) {
            m_problem += ": " + error.GetTextContent();
        }
        return step.Return(E_FAIL);
    }
    KORUnicodeString json;
    hr = ProcessInternalServerResponse(answer, json, m_contextString);
    // Only the command data is read from here on: the envelope goes before it is parsed.
    answer = KORIDOMDocument();
    if (SUCCEEDED(hr)) {
        hr = ProcessFCSTicketResponse(std::move(json));
    }
    if (FAILED(hr)) {
        // AddTicket may already have named the object at fault; the general text is used only when
        // no reason was given.
        if (m_problem.IsEmpty()) {
            m_problem = "the upload tickets of the server cannot be read";
        }
        return step.Return(hr);
    }
    hr = UpdateVisualization();
    // An answer without tickets is an error only if at least one record was asked for. A check-in
    // without files ends successfully with none.
    if (SUCCEEDED(hr) && !m_fileDetails.IsEmpty() && m_ticketInfo->GetTickets().empty()) {
        m_problem = "the server gave no upload ticket for the files";
        hr = E_FAIL;
    }
    return step.Return(hr);
}

// Takes the text by value so that it can be released once it is read. The first pass marks the
// elements that hold a session timeout, and the second makes tickets only from marked ones, so the
// order of the keys within an element does not matter.
HRESULT TAVXPLMCSACheckinTicket::ProcessFCSTicketResponse(KORUnicodeString json) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinTicket::ProcessFCSTicketResponse");
    // Read location by location, each made into its ticket as soon as it is read: the answer's
    // tree is never built (for a large check-in it would take several times its text). The
    // tickets are those of the answer's elements that hold "sessionTimeout", found first.
    std::vector<bool> withTimeout;
    HRESULT hr = KOROmxJson::ParseEach(json, {"response", "[]", "sessionTimeout"},
                                       [&withTimeout](std::string_view, const KOROmxJsonValue&,
                                                      const std::vector<std::size_t>& place) {
                                           // The vector grows on demand: if the first hit has
                                           // index 2, it gets three entries with only the last one
                                           // true. An index beyond its end, such as 5, is taken as
                                           // unmarked in the second pass.
                                           if (withTimeout.size() <= place[1]) {
                                               withTimeout.resize(place[1] + 1);
                                           }
                                           withTimeout[place[1]] = true;
                                           return S_OK;
                                       });
    // Compared with S_OK rather than tested for success, so any other success code ends in the
    // failure below as well.
    if (hr == S_OK) {
        hr = KOROmxJson::ParseEach(
            json, {"response", "[]", "TicketInfo", "[]", "*"},
            [this, &withTimeout](std::string_view, const KOROmxJsonValue& value,
                                 const std::vector<std::size_t>& place) {
                if (place[1] >= withTimeout.size() || !withTimeout[place[1]]) {
                    return S_OK;
                }
                const KOROmxJsonObject location = value.ToObject();
                if (!location.IsValid()) {
                    m_problem = "an upload ticket of the server is not an object";
                    return E_FAIL;
                }
                return AddTicket(location);
            });
    }
    json.Release(); // read: only its values are used
    if (hr != S_OK) {
        return step.Return(E_FAIL); // no JSON, no "response" list, or a ticket refused
    }
    // Both totals come from the request that was written, not from the answer, and they include
    // the visualization files.
    m_ticketInfo->SetTotalFileSize(m_totalSize);
    m_ticketInfo->SetTotalFileCount(m_fileCount);
    return step.Return(S_OK);
}

// The lists of a location run in parallel: position k in each belongs to the same file. Everything
// is checked before the ticket object is made, so a refused location adds none. Tickets accepted
// earlier stay in m_ticketInfo, so its content must not be used after a failure.
HRESULT TAVXPLMCSACheckinTicket::AddTicket(const KOROmxJsonObject& location) {
    const KORStringList storedNames = StringsOf(location, "locationQvFilesList");
    const KORStringList files = StringsOf(location, "locationFilesList");
    const KORStringList cadids = StringsOf(location, "cadIdList");
    KORStringList formats = StringsOf(location, "locationFileFormatsList");
    const KORUnicodeString url = location.GetString("locationURL");
    const KORUnicodeString ticketText = location.GetString("locationTicketInfo");
    // The format list may be missing but not partial: three cadids go with three formats or none,
    // while two formats are refused. A location without a web address or a ticket text is refused
    // too.
    if (cadids.Size() != files.Size() || cadids.Size() != storedNames.Size() ||
        (cadids.Size() != formats.Size() && formats.Size() != 0) || !TAVPLMCSAUrl::IsHttpUrl(url) ||
        ticketText.IsEmpty()) {
        m_problem = "an upload ticket of the server is inconsistent";
        return E_FAIL;
    }
    // Only files of the request, under the names the server stores them as.
    KORStringList localFiles;
    if (!cadids.IsEmpty()) {
        localFiles.Reserve(cadids.Size());
    }
    std::int64_t total = 0;
    for (std::size_t k = 0; k < cadids.Size(); ++k) {
        const KORUnicodeString* local = m_localPaths.Lookup(cadids[k]);
        KORUnicodeString localFile = local ? TAVPLMCSAPath::Normalize(*local) : KORUnicodeString();
        // The cadid must have been asked for and have a local path, and the server must give back
        // that same path. Both sides are normalized first, so a different spelling of one path
        // does not refuse the ticket. The ticket then gets the request's path, not the server's
        // text.
        if (!m_fileDetails.Contains(cadids[k]) || !local ||
            TAVPLMCSAPath::Normalize(files[k]) != localFile ||
            !TAVPLMCSAPathUtils::IsPlainName(storedNames[k])) {
            m_problem = "an upload ticket of the server names a file the request "
                        "does not (object " +
                        cadids[k] + ")";
            return E_FAIL;
        }
        localFiles.Append(std::move(localFile));
        total += m_sizes.Find(cadids[k]);
    }
    // Formats that are all empty are no list at all (which the transfer takes for
    // no formats): one empty text per file is a lot for a large check-in.
    if (AllEmpty(formats)) {
        formats.Clear();
    }
    TAVXIPLMCSATicket_var ticket;
    if (FAILED(TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket)) || !ticket) {
        // No reason is set here, so ExecuteCommand fills in its general message.
        return E_FAIL;
    }
    ticket->SetLocationQvFilesList(storedNames);
    ticket->SetStoreName(location.GetString("storeName"));
    ticket->SetLocationName(location.GetString("locationName"));
    ticket->SetLocationURL(url);
    ticket->SetLocationFilesList(localFiles);
    ticket->SetCadIdList(cadids);
    ticket->SetFileFormatList(formats);
    ticket->SetLocationTicketInfo(ticketText);
    ticket->SetTotalSize(total);
    m_ticketInfo->AddTicket(ticket);
    return S_OK;
}

// Appends the visualization file of each parent to the parent's ticket. A ticket with the cadids a
// and b, where v belongs to a, becomes a, b, v; files and names grow in the same order, so the
// lists stay parallel.
HRESULT TAVXPLMCSACheckinTicket::UpdateVisualization() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinTicket::UpdateVisualization");
    step.Trace("Processing FCS ticket response...");
    for (const TAVXIPLMCSATicket_var& ticket : m_ticketInfo->GetTickets()) {
        const KORStringList cadids = ticket->GetCadIdList();
        KORStringList allCadids = cadids;
        KORStringList files = ticket->GetLocationFilesList();
        KORStringList names = ticket->GetLocationQvFilesList();
        KORStringList formats = ticket->GetFileFormatList();
        bool changed = false;
        // Only the entries the server gave are walked; the appended ones have no
        // visualization of their own.
        for (std::size_t i = 0; i < cadids.Size(); ++i) {
            const KORUnicodeString* visual = m_visualizations.Lookup(cadids[i]);
            const TAVXPLMCSACADObject* object = visual ? m_objects->Find(*visual) : nullptr;
            // Most often this means the entry has no visualization; it is left as it is.
            if (!object) {
                continue;
            }
            if (!object->HasAcceptableLocation()) {
                m_problem = "the visualization file of object " + *visual + " has no plain name";
                return step.Return(E_FAIL);
            }
            allCadids.Append(*visual);
            files.Append(object->GetFilePath());
            names.Append(object->GetStoredName());
            // The visualization takes over its parent's format. An empty list stays empty, since a
            // single entry would break the match with the cadids.
            if (!formats.IsEmpty()) {
                formats.Append(formats.Get(i));
            }
            // Added so that the path map also covers the files appended here, for later steps that
            // look up a ticket's cadids in it.
            m_localPaths.Insert(*visual, object->GetFilePath());
            changed = true;
        }
        // The ticket's total size is not touched, because the parent's size already includes the
        // visualization.
        if (changed) {
            ticket->SetCadIdList(allCadids);
            ticket->SetLocationFilesList(files);
            ticket->SetLocationQvFilesList(names);
            ticket->SetFileFormatList(formats);
        }
    }
    return step.Return(S_OK);
}
