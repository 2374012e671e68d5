#include "checkin/TAVXPLMCSACheckinExCmdHdlr.h"

#include "checkin/TAVXPLMCSACheckinTicket.h"
#include "checkin/TAVXPLMCSACommitBody.h"
#include "host/KORDeflatedBodySource.h"
#include "host/KOROmxJson.h"
#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVPLMCSAFCSError.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSASystemUtils.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckinExCmdHdlr, TAVXPLMCSAAdapterCmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckinExCmdHdlr, TAVIPLMCSACmdHdlr)

namespace {

constexpr const char* kMetadataCommand = "handleXCheckinExCommand";
constexpr const char* kCommitCommand = "handleCheckinExCommitCommand";
constexpr const char* kAcknowledgeCommand = "createAsynchronousResponse";
constexpr const char* kUploadFailed = "Checkin failed. Error occured during file upload";

// Ends both threads on every way out of the flow.
class ThreadGuard {
public:
    explicit ThreadGuard(std::function<void()> stop) : m_stop(std::move(stop)) {}
    ~ThreadGuard() { m_stop(); }
    ThreadGuard(const ThreadGuard&) = delete;
    ThreadGuard& operator=(const ThreadGuard&) = delete;

private:
    std::function<void()> m_stop;
};

// Said when neither the commit's answer nor asking again told whether the commit happened.
KORUnicodeString UnknownOutcome(const KORUnicodeString& lost, const KORUnicodeString& again) {
    return "the answer to the commit was lost (" + lost + ") and asking again failed (" + again +
           "): whether the platform committed the new versions is not known; the local "
           "repository data was left as it was";
}

} // namespace

TAVXPLMCSACheckinExCmdHdlr::TAVXPLMCSACheckinExCmdHdlr() {
    SetServerCommandName(kMetadataCommand);
    SetTransactionUID(TAVPLMCSAClientUtils::GenerateTransactionUID());
}

TAVXPLMCSACheckinExCmdHdlr::~TAVXPLMCSACheckinExCmdHdlr() {
    StopThreads();
}

void TAVXPLMCSACheckinExCmdHdlr::StopThreads() {
    if (m_uploadThread) {
        RequestCancel(); // a transfer still running ends
        m_uploadThread->Join();
        m_uploadThread.reset();
    }
    if (m_keepAliveThread) {
        m_keepAliveThread->Stop();
        m_keepAliveThread->Join();
        m_keepAliveThread.reset();
    }
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::InitServerRequest");
    const HRESULT hr = TAVPLMCSACmdHdlr::InitServerRequest();
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    AddRequestParameter("TransactionUID", GetTransactionUID());
    AddRequestParameter("TransactionStatus", "Continue");
    AddRequestParameter("FileName", "checkinfiles.xml");
    // The body stays the request document, serialised when it is sent: the hash codes the
    // check-in writes into it reach the server.
    ClearRequestBody();
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::ExecuteAsynchronousCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinExCmdHdlr::ExecuteAsynchronousCommand");
    step.Trace(" Command Name: %s", GetCommandName().c_str());
    g_tracePCS.Trace("CHECKIN_START");
    // The acknowledgement is a call of its own; the check-in's parameters stay as they are.
    TAVPLMCSAServerCall call = MakeServerCall(kAcknowledgeCommand);
    call.SetParameter("cname", "checkinEx");
    call.SetParameter("Command", kAcknowledgeCommand);
    return step.Return(RunServerCall(call));
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    step.Trace(" Command Name:%s", GetCommandName().c_str());
    step.Trace("Executing the checkinEx command...");
    AddRequestParameter("Command", GetServerCommandName());
    HRESULT hr = DoCheckin();
    StopThreads();
    if (FAILED(hr)) {
        step.Trace(" Failed during CheckinEx operation.");
        SetCatalogError("OMRA0011210649", "Checkin object creation failed");
        HandleCheckinExFailure();
        return step.Return(hr);
    }
    if (m_response->GetState() == TAVPLMCSA_STATE_SUCCESSFUL) {
        const KORUnicodeString portFile = TAVPLMCSAClientUtils::GetDOServicePortFilePath();
        if (TAVPLMCSASystemUtils::Exists(portFile)) {
            step.Trace(" CheckinEx :DO Service is running at :%s", portFile.c_str());
            KORUnicodeString answer;
            if (FAILED(GetDOServiceResponseContent(answer))) {
                step.Trace(" CheckinEx :Failed while processing response for DO Service.");
                hr = S_OK;
            } else if (!answer.IsEmpty()) {
                step.Trace(" CheckinEx : Processing for DO response.");
            }
        } else {
            step.Trace(" CheckinEx :No DO Service Port file found at path i.e.%s",
                       portFile.c_str());
        }
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::CancellationCheck() {
    const HRESULT hr = CancelOperation();
    if (FAILED(hr)) {
        g_traceDetails.Trace(" Failed : User hits Cancel Operation!");
        m_response->SetErrorMessage(KORUnicodeString());
        SetCatalogError("OMRA0011210650", " User cancelled the operation.");
    }
    return hr;
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::DoCheckin() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::DoCheckin");
    step.Trace("Checkin operation started...");
    ThreadGuard guard([this] { StopThreads(); });

    TAVXPLMCSACheckinRequest model(*this);
    KORIDOMElement root;
    HRESULT hr = model.ParseCheckinExRequest(root);
    if (FAILED(hr)) {
        step.Trace(" CheckinEx : Failed while parsing checkinEx request... ");
        m_response->SetErrorMessage(model.GetProblem());
        return step.Return(hr);
    }
    TAVXPLMCSALRDObjectDictionary lrdObjects(53);
    TAVXIPLMCSARecognitionHandler_var recognition;
    hr = model.RecognizeObjects(root, lrdObjects, recognition);
    if (FAILED(hr)) {
        step.Trace(" Failed during object recognition... ");
        m_response->SetErrorMessage(model.GetProblem());
        return step.Return(hr);
    }
    // Reading, hashing and recognition ran on threads of their own: what they freed goes.
    TAVPLMCSASystemUtils::ReturnFreeMemory();
    if (FAILED(hr = CancellationCheck())) {
        return step.Return(hr);
    }

    // The zip flag the FCS client gets, and that the ticket request tells the server.
    const TAVIPLMCSALocalConfigObject_var lco = m_clientContext->GetLCODetails();
    const bool zip = lco && lco->IsSettingTrue("MCADInteg-UseZipInCADFileOperations");
    if (zip) {
        step.Trace(" MCADInteg-UseZipInCADFileOperations is set to TRUE");
    }
    TAVXPLMCSATicketInfo_var ticketInfo(new TAVXPLMCSATicketInfo());
    g_tracePCS.Trace("CHECKIN_TICKET_CREATION_START");
    hr = GetTicketFromServer(model, zip, ticketInfo);
    g_tracePCS.Trace("CHECKIN_TICKET_CREATION_END");
    if (FAILED(hr)) {
        step.Trace(" Failed while getting ticket from server... ");
        return step.Return(hr);
    }
    // The ticket step's request and answer went: their pages go back before the upload and
    // the metadata step need theirs.
    TAVPLMCSASystemUtils::ReturnFreeMemory();
    const std::size_t ticketCount = ticketInfo->GetTickets().size();
    step.Trace(" Number of tickets from server =%zu", ticketCount);
    ticketInfo->SetFCSSHMHandler(GetFCSSharedMemoryObject());
    ticketInfo->SetExpectedHashes(model.TakeComputedHashes());
    ticketInfo->SetCancelCheck([this] { return FAILED(CancelOperation()); });
    // The error cache and the tickets carry what the check-in reads of the transfer.
    ticketInfo->SetKeepFileResults(false);
    if (FAILED(hr = CancellationCheck())) {
        return step.Return(hr);
    }

    TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckinKey);
    if (ticketCount > 0) {
        step.Trace("Initiate file upload...");
        m_uploadThread = std::make_unique<TAVPLMCSAFileUploadThread>(zip, "FileUpload", ticketInfo);
        if (!m_uploadThread->Start()) {
            m_response->SetErrorMessage(kUploadFailed);
            return step.Return(E_FAIL);
        }
    } else {
        step.Trace(" File upload is not initialized(No tickets fetched from server).");
    }
    m_keepAliveThread = std::make_unique<TAVXPLMCSAClientExistanceThread>(
        m_request->GetContextString(), m_clientContext, m_request, "ClientExistanceThread");
    m_keepAliveThread->Start();
    if (FAILED(hr = CancellationCheck())) {
        return step.Return(hr);
    }

    g_tracePCS.Trace("CHECKIN_META_DATA_START");
    TAVXPLMCSAServerObjectMap serverDetails(53);
    const HRESULT metadata = HandleMetadata(serverDetails, model.GetObjects().Size());
    g_tracePCS.Trace("CHECKIN_META_DATA_END");

    if (m_uploadThread) {
        step.Trace(" [checkinEx] Waiting for FCS file upload operation to complete...");
        if (FAILED(metadata)) {
            RequestCancel(); // nothing will be committed: stop sending
        }
        m_uploadThread->Join();
        m_uploadThread.reset();
        step.Trace("File upload completed...");
        // The tickets' file lists were for the transfer only (the commit reads their cadids,
        // answers and md5s).
        for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
            ticket->SetLocationFilesList({});
            ticket->SetLocationQvFilesList({});
            ticket->SetFileFormatList({});
        }
        TAVPLMCSASystemUtils::ReturnFreeMemory(); // what the transfer threads freed
    }
    m_uploadError = TAVPLMCSACache::GetCache(TAVPLMCSAFCSError::CheckinKey);
    TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckinKey);
    // A wait or transfer the user cancelled is a cancellation, not a failure of its step. (A
    // failed metadata step cancels the upload itself: that is the metadata's failure.)
    if (metadata == E_PLMCSA_CANCELLED || (SUCCEEDED(metadata) && FAILED(CancelOperation()))) {
        return step.Return(CancellationCheck());
    }
    if (FAILED(metadata)) {
        step.Trace(" CheckinEx : Failed while creating meta-data.");
        SetCatalogError("OMRA0011210651", " Failed to create design objects and Upload Files");
        return step.Return(metadata);
    }
    if (m_uploadError) {
        step.Trace(" CheckinEx : Failed while uploading file to server...");
        m_response->SetErrorMessage(kUploadFailed);
        return step.Return(E_FAIL);
    }
    if (!m_response->GetState().EqualsIgnoreCase(TAVPLMCSA_STATE_SUCCESSFUL)) {
        step.Trace(" [CheckinEx] Failed while creating meta-data with failure server response "
                   "state code :%s",
                   m_response->GetState().c_str());
        // The response carries the server's failure; nothing is committed.
        return step.Return(metadata);
    }
    // Every uploaded object needs the identifier the server gave it.
    for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
        for (const KORUnicodeString& cadid : ticket->GetCadIdList()) {
            if (serverDetails.Find(cadid).phid.IsEmpty()) {
                m_response->SetErrorMessage("the server created no object for " + cadid);
                return step.Return(E_FAIL);
            }
        }
    }

    // The upload is complete: the progress shows 100.
    const TAVPLMCSASharedMemory_var progress = GetFCSSharedMemoryObject();
    if (progress) {
        const std::vector<std::string> f = progress->ReadFields();
        if (f.size() == 6) {
            progress->Write(f[0] + "|" + f[1] + "|100|" + f[3] + "|" + f[0] + "|" + f[1]);
        }
    }
    TAVXPLMCSARecordMap commitRecords(53);
    model.PrepareObjectDetailsAndTicketInfoMap(ticketInfo, serverDetails, commitRecords);
    if (FAILED(hr = CancellationCheck())) {
        return step.Return(hr);
    }
    // Records are written for the files that are uploaded and committed, nothing else (usually
    // every recognised object: then the objects are kept as they are). They take the hashes
    // the upload was checked against now, which the commit does not read: those go before the
    // commit is sent. Nothing is written when the commit fails.
    const bool all = std::all_of(lrdObjects.begin(), lrdObjects.end(),
                                 [&](const auto& e) { return commitRecords.Contains(e.first); });
    if (!all) {
        TAVXPLMCSALRDObjectDictionary committed(53);
        for (const auto& [cadid, object] : lrdObjects) {
            if (commitRecords.Contains(cadid)) {
                committed.Insert(cadid, object);
            }
        }
        lrdObjects = std::move(committed);
    }
    model.TakeVerifiedHashes(lrdObjects, ticketInfo->GetExpectedHashes());
    ticketInfo->ReleaseExpectations();
    g_tracePCS.Trace("CHECKIN_COMMIT_START");
    // The commit's body is written once, deflated: then what it is made of (the tickets with
    // their answers and md5s, the records, the server's details, the request's objects) goes
    // before the commit is sent, instead of staying beside the commit's answer (the largest
    // answer of a check-in) for a commit that may be sent again: that one sends the same
    // bytes. The records need the recognised objects and the commit's answer, nothing else.
    std::shared_ptr<KORHttpBodySource> body;
    hr = WriteCommitBody(ticketInfo, commitRecords, body);
    commitRecords = TAVXPLMCSARecordMap();
    serverDetails = TAVXPLMCSAServerObjectMap();
    ticketInfo = TAVXPLMCSATicketInfo_var();
    model.Release();
    TAVPLMCSASystemUtils::ReturnFreeMemory();
    KORIDOMDocument answer;
    if (SUCCEEDED(hr)) {
        hr = CommitCheckin(body, answer);
        body.reset();
    }
    // The commit was the last reader of the request's document (its command node): it goes
    // before the commit's answer is published and the records are written from it.
    root = KORIDOMElement();
    m_request->ReleaseDocument();
    TAVPLMCSASystemUtils::ReturnFreeMemory();
    g_tracePCS.Trace("CHECKIN_COMMIT_END");
    if (m_keepAliveThread) {
        m_keepAliveThread->Stop();
        m_keepAliveThread->Join();
        m_keepAliveThread.reset();
    }
    if (SUCCEEDED(hr)) {
        hr = PublishCommitAnswer(answer);
    }
    if (FAILED(hr)) {
        step.Trace(" CheckinEx : Failed during commit operation.");
        SetCatalogError("OMRA0011210652", " Failed while committing the information.");
        return step.Return(hr);
    }
    answer = KORIDOMDocument(); // the response holds it
    hr = ManageLRDFile(recognition, lrdObjects);
    if (FAILED(hr)) {
        step.Trace(" CheckinEx : Failed during LRD file operation.");
        m_response->SetErrorMessage("the local repository data could not be written");
    }
    g_tracePCS.Trace("CHECKIN_END");
    return step.Return(hr);
}

HRESULT
TAVXPLMCSACheckinExCmdHdlr::GetTicketFromServer(TAVXPLMCSACheckinRequest& model, bool zip,
                                                const TAVXPLMCSATicketInfo_var& ticketInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinExCmdHdlr::GetTicketFromServer");
    step.Trace("Get FCS ticket for file upload...");
    KORVar<TAVXPLMCSACheckinTicket> ticket;
    if (FAILED(KORComponentRuntime::CreateInstance("TAVXPLMCSACheckinTicket", ticket)) || !ticket) {
        return step.Return(E_FAIL);
    }
    // Everything the ticket handler sends is known before its request is prepared.
    ticket->SetCommandName(GetCommandName());
    ticket->SetClientContext(m_clientContext);
    ticket->SetRequestObject(m_request);
    ticket->SetResponseObject(TAVPLMCSAResponse_var(new TAVPLMCSAResponse()));
    ticket->SetTransactionUID(GetTransactionUID());
    ticket->SetContextString(m_request->GetContextString());
    ticket->SetObjects(model.GetObjects());
    ticket->SetTicketInfo(ticketInfo);
    ticket->SetZipFlag(zip);
    ticket->SetLocalPaths(model.TakeLocalPaths());
    HRESULT hr = ticket->InitServerRequest();
    if (SUCCEEDED(hr)) {
        hr = ticket->ExecuteCommand();
    }
    if (FAILED(hr)) {
        m_response->SetErrorMessage(ticket->GetProblem());
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::HandleMetadata(TAVXPLMCSAServerObjectMap& serverDetails,
                                                   std::size_t objectCount) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::HandleMetadata");
    step.Trace(" [checkinEx] Meta-data creation has started...");
    // The metadata command, its job polled to the end (with a deadline). Its body (the request
    // document) goes once it is sent; a successful answer is read, not published: the
    // commit's answer is the response. A failure or a refusal is published. Of a success only
    // the state and the command data are read: its list of every object ("info") is left out
    // of the envelope, never built.
    TAVPLMCSAServerCall call = MakeServerCall(GetServerCommandName());
    call.unreadOnSuccess = {"info"};
    KORIDOMDocument answer;
    HRESULT hr = ExchangeServerCall(std::move(call), answer);
    if (FAILED(hr)) {
        step.Trace(" Failed in handleXCheckinExCommand command.");
        return step.Return(hr);
    }
    if (!m_response->GetState().EqualsIgnoreCase(TAVPLMCSA_STATE_SUCCESSFUL)) {
        step.Trace(" [checkinEx] Failed in GetCommandStatus for HandleMetadata...");
        hr = m_response->Publish(answer);
        return step.Return(hr);
    }
    answer = KORIDOMDocument();
    if (!m_response->GetFormat().EqualsIgnoreCase("JSON")) {
        return step.Return(hr);
    }
    // Only the command data is read from here on, and the commit's answer (or a failure)
    // replaces the rest: the answer's document and text go before the data is parsed (and
    // the data once it is), and its state stays.
    KORUnicodeString json = m_response->TakeContent();
    m_response->ReleaseDocument();
    // About one entry per object, reserved once the answer's document went: the entries hold
    // no room for more.
    serverDetails.Reserve(objectCount);
    hr = ProcessJSONForCheckinResponse(std::move(json), serverDetails);
    if (FAILED(hr)) {
        step.Trace(" [checkinEx] Failed while processing for the JSON string in "
                   "GetCommandStatus response...");
        m_response->SetErrorMessage("the server's answer to the metadata creation cannot be read");
    } else {
        step.Trace(" [checkinEx] Completed checkin Meta-data creation.");
    }
    return step.Return(hr);
}

HRESULT
TAVXPLMCSACheckinExCmdHdlr::ProcessJSONForCheckinResponse(
    KORUnicodeString json, TAVXPLMCSAServerObjectMap& serverDetails) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinExCmdHdlr::ProcessJSONForCheckinResponse");
    step.Trace("Processing getCommandResponse JSON string...");
    // Read entry by entry, straight into the details: of each object's entry only its PHID and
    // TYPE are kept, and the answer's tree is never built (a large check-in's answer would take
    // several times its text).
    HRESULT hr = KOROmxJson::ParseEach(
        json, {"response", "[]", "CADNODEINFO", "[]", "*"},
        [&serverDetails](std::string_view cadid, const KOROmxJsonValue& node,
                         const std::vector<std::size_t>&) {
            const KOROmxJsonObject info = node.ToObject();
            if (info.IsValid()) {
                serverDetails.Insert(KORUnicodeString(cadid),
                                     {info.GetString("PHID"), info.GetString("TYPE")});
            }
            return S_OK;
        });
    json.Release(); // read: only its values are used
    if (hr == S_FALSE) {
        return step.Return(E_FAIL); // no "response" list
    }
    return step.Return(FAILED(hr) ? hr : S_OK);
}

HRESULT
TAVXPLMCSACheckinExCmdHdlr::WriteCommitBody(const TAVXPLMCSATicketInfo_var& ticketInfo,
                                            const TAVXPLMCSARecordMap& commitRecords,
                                            std::shared_ptr<KORHttpBodySource>& body) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::WriteCommitBody");
    TAVXPLMCSACommitBody source(ticketInfo, commitRecords);
    auto deflated = std::make_shared<KORDeflatedBodySource>();
    HRESULT hr = source.Prepare();
    std::vector<char> buffer(64 * 1024);
    while (SUCCEEDED(hr)) {
        const std::size_t got = source.Read(buffer.data(), buffer.size());
        if (got == KORHttpBodySource::Failed) {
            hr = E_FAIL;
        } else if (got == 0) {
            break;
        } else {
            hr = deflated->Append(std::string_view(buffer.data(), got));
        }
    }
    if (SUCCEEDED(hr)) {
        hr = deflated->Finish();
    }
    if (SUCCEEDED(hr) && deflated->GetSize() != source.GetSize()) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        m_response->SetErrorMessage("the commit body could not be written");
        return step.Return(hr);
    }
    step.Trace(" Commit body: %lld bytes, %zu deflated",
               static_cast<long long>(deflated->GetSize()), deflated->GetDeflatedSize());
    body = std::move(deflated);
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::CommitCheckin(const std::shared_ptr<KORHttpBodySource>& body,
                                                  KORIDOMDocument& answer) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::CommitCheckin");
    step.Trace("Checkin commit operation started...");
    // The commit's body is its own, not the request document: that is not written out for it.
    SetRequestBody(KORUnicodeString(), "json");
    TAVPLMCSAServerCall call = MakeServerCall(kCommitCommand);
    ClearRequestBody();
    call.SetParameter("Command", kCommitCommand);
    const KORIDOMElement command = m_request->GetRootElement().FindFirstDescendant("command");
    call.SetParameter("commandnode",
                      command.IsNull() ? KORUnicodeString() : command.GetTextContent());
    call.RemoveParameter("FileName");
    // Read again by a commit sent again.
    call.bodySource = body;
    step.Trace(" %s (%s)", kCommitCommand, m_request->GetContextString().c_str());
    // A failed send fails at once. The job the commit starts is polled here rather than in
    // the session, as a lost answer asks again below.
    call.followJob = false;
    TAVPLMCSAServerCallResult result = Call(call);
    if (result.Succeeded() && result.GetState() == TAVPLMCSA_STATE_INTERMEDIATE) {
        const KORUnicodeString jobId = result.envelope.GetDocumentElement().GetAttribute("jobid");
        if (jobId.IsEmpty()) {
            result.code = E_PLMCSA_BADANSWER;
            result.cause = "the platform answered a running job without its identifier";
        } else {
            result = GetServerSession().PollJob(jobId, call.timeoutSeconds);
        }
    }
    call.followJob = true;
    if (!result.Succeeded() && result.answerLost && SUCCEEDED(CancelOperation())) {
        step.Trace(" The commit's answer was lost (%s): asking again", result.cause.c_str());
        result = AskCommitOutcome(call, result);
    }
    if (!result.Succeeded()) {
        step.Trace(" Failed in HandlecheckinExCommit command..");
        m_response->SetErrorMessage(result.cause);
        return step.Return(result.code);
    }
    answer = result.envelope;
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::PublishCommitAnswer(const KORIDOMDocument& answer) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinExCmdHdlr::PublishCommitAnswer");
    // The final commit answer is the integration's response.
    HRESULT hr = m_response->Publish(answer);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    if (!m_response->GetState().EqualsIgnoreCase(TAVPLMCSA_STATE_SUCCESSFUL)) {
        step.Trace(" Failed in GetCommandStatus...");
        const KORUnicodeString server = m_response->GetErrorMessage();
        m_response->SetErrorMessage(
            server.IsEmpty() ? KORUnicodeString("the server refused the commit") : server);
        return step.Return(E_FAIL);
    }
    return step.Return(S_OK);
}

TAVPLMCSAServerCallResult
TAVXPLMCSACheckinExCmdHdlr::AskCommitOutcome(const TAVPLMCSAServerCall& commit,
                                             const TAVPLMCSAServerCallResult& lost) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::AskCommitOutcome");
    const TAVPLMCSAServerSession session = GetServerSession();
    // A job that was still running at its deadline may have ended since.
    if (!lost.jobId.IsEmpty()) {
        TAVPLMCSAServerCallResult status = session.AskJobStatus(lost.jobId, commit.timeoutSeconds);
        if (status.Succeeded() && status.GetState() != TAVPLMCSA_STATE_INTERMEDIATE) {
            step.Return(S_OK);
            return status;
        }
    }
    // The commit of a transaction is answered once: sent again, it answers the earlier
    // result when it happened, and commits now when it did not.
    TAVPLMCSAServerCallResult again = session.Send(commit);
    if (!again.Succeeded()) {
        again.cause = UnknownOutcome(lost.cause, again.cause);
    }
    step.Return(again.code);
    return again;
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::ManageLRDFile(const TAVXIPLMCSARecognitionHandler_var& handler,
                                                  TAVXPLMCSALRDObjectDictionary& lrdObjects) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckinExCmdHdlr::ManageLRDFile");
    step.Trace("Creating or updating LRD file...");
    if (!handler) {
        return step.Return(E_INVALIDARG);
    }
    // The writer finds each record's place itself (and refuses a location it would not take).
    // Nothing reads the objects after their records: each goes once its record is written.
    return step.Return(handler->SaveAndReleaseLRDObjects(m_response->GetRootNode(), lrdObjects));
}

void TAVXPLMCSACheckinExCmdHdlr::SetCatalogError(const KORUnicodeString& code,
                                                 const KORUnicodeString& defaultText) {
    KORUnicodeString message = KORMessageCatalog::GetMessage(
        TAVXPLMCSA_CATALOG, KORMessageCatalog::MakeKey("TAVXPLMCSACheckinExCmdHdlr", true, code),
        defaultText);
    const KORUnicodeString earlier = m_response->GetErrorMessage();
    if (!earlier.IsEmpty()) {
        message += " : " + earlier;
    }
    m_response->SetErrorMessage(message);
    m_response->SetErrorCode(code);
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::HandleCheckinExFailure() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinExCmdHdlr::HandleCheckinExFailure");
    // Published in both cases: the failure is the command's final answer, which the host
    // keeps in the client context for an asynchronous request.
    const HRESULT hr = CreateFailureResponseContent(m_response->GetErrorMessage(),
                                                    m_response->GetErrorCode(), true);
    step.Trace(" Kill Client Existence Thread as there is failure while saving data!!");
    StopThreads();
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::GetDOServiceResponseContent(KORUnicodeString& answer) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckinExCmdHdlr::GetDOServiceResponseContent");
    if (m_response->GetRootNode().IsNull()) {
        step.Trace(" Failed to get Root Tag Element of the Server Response.");
        return step.Return(E_FAIL);
    }
    bool jobCreated = false;
    const KORIDOMElement info = m_response->GetInfoNode();
    const KORIDOMNode first = info.IsNull() ? KORIDOMNode() : info.GetFirstChild();
    if (first.GetNodeType() == KORDOMNodeType::CData && !first.GetNodeValue().IsEmpty()) {
        ParseCommandData(first.GetNodeValue(), jobCreated);
    }
    HRESULT hr = S_OK;
    if (jobCreated) {
        step.Trace(" Prepare DO EXE specific response for CheckinEx");
        hr = CreateDOServiceResponseContent("{ \"cname\":\"checkinex\" }", true, answer);
        if (FAILED(hr)) {
            step.Trace(" Failed to create DO Service Response.");
        }
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::ParseCommandData(const KORUnicodeString& json,
                                                     bool& jobCreated) {
    KOROmxJsonValue value;
    HRESULT hr = KOROmxJson::Parse(json, value);
    if (FAILED(hr)) {
        return hr;
    }
    const KOROmxJsonArray response = value.ToObject().Get("response").ToArray();
    if (!response.IsValid()) {
        return E_FAIL;
    }
    for (std::size_t i = 1; i <= response.Size(); ++i) {
        const KOROmxJsonArray results = response.Get(i).ToObject().Get("KEY_JOBRESULTS").ToArray();
        for (std::size_t j = 1; results.IsValid() && j <= results.Size(); ++j) {
            const KORUnicodeString created =
                results.Get(j).ToObject().GetString("KEY_ISJOBCREATED");
            g_traceDetails.Trace(" Value of KEY_ISJOBCREATED = %s", created.c_str());
            jobCreated = jobCreated || created.EqualsIgnoreCase("TRUE");
        }
    }
    return S_OK;
}

HRESULT TAVXPLMCSACheckinExCmdHdlr::CreateDOServiceResponseContent(const KORUnicodeString& info,
                                                                   bool success,
                                                                   KORUnicodeString& answer) {
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement root = document.CreateDocumentElement("response");
    root.SetAttribute("result", success ? "success" : "failure");
    root.SetAttribute("cname", "operationinfo");
    root.SetAttribute("iid", "1");
    root.AppendNewElement("info").AppendCDATA(info.view());
    HRESULT hr = document.Serialize(answer);
    if (FAILED(hr)) {
        return hr;
    }
    const KORUnicodeString folder = m_response->GetRequestFolder();
    if (!folder.IsEmpty()) {
        hr = TAVPLMCSASystemUtils::WriteFileAtomic(
            TAVPLMCSAPath::Join(folder, "DO_" + GetCommandName() + "_Response.xml"), answer.view(),
            0600);
    }
    // The integration receives the DO service answer instead of the server's content.
    if (SUCCEEDED(hr)) {
        hr = m_response->Publish(document);
    }
    g_traceDetails.Trace(" [CheckinEx] DO Service Information Response Content :%s",
                         answer.c_str());
    return hr;
}
