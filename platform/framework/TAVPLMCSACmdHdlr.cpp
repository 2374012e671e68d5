/*
 * Runs a command against the server: builds a call from the request, sends it through a server
 * session and publishes the envelope that comes back, or a failure document, as the response.
 * Client context, request and response must be set before ExecuteCommand. It then goes through
 * PrepareServerRequest, MakeServerCall, the session's Send, ProcessServerResponse and Publish in
 * that order, and a failure ends the run at that step. The remaining methods poll jobs, send plain
 * GET requests, check and renew the log-in, or build a response document piece by piece in
 * m_responseContent.
 */
#include "framework/TAVPLMCSACmdHdlr.h"

#include <utility>

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "net/TAVPLMCSAUrl.h"
#include "json/KOROmxJson.h"

#include <algorithm>
#include <cstdio>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVPLMCSACmdHdlr, TAVIPLMCSACmdHdlr, TAVPLMCSA_HOST_FRAMEWORK)

namespace {

// Seen by CancelOperation in every handler of the process, so one store stops them all at their
// next check. It stays on, also for handlers created later, until CancelAll(false). Atomic because
// commands may be running on other threads while it is set.
std::atomic<bool> g_cancelAll{false};

// Used for the requests that only ask whether a server answers or a session is valid; the timeout
// for real work would make the user wait too long for a dead server.
constexpr int kProbeTimeoutSeconds = 5;

// The cast keeps the bit pattern of a negative result: -1 becomes "0xFFFFFFFF". That is ten
// characters and the closing zero, so 16 bytes are enough.
KORUnicodeString HexCode(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return KORUnicodeString(text);
}

} // namespace

HRESULT TAVPLMCSACmdHdlr::SetCommandName(const KORUnicodeString& name) {
    m_commandName = name;
    return S_OK;
}

// The handle is stored even when it is null: a call that returns E_INVALIDARG has also dropped the
// object set before. The setters for request and response work the same way, and CheckObjects then
// refuses the command.
HRESULT TAVPLMCSACmdHdlr::SetClientContext(const TAVIPLMCSAClientContext_var& context) {
    m_clientContext = context;
    return context ? S_OK : E_INVALIDARG;
}

HRESULT TAVPLMCSACmdHdlr::SetRequestObject(const TAVPLMCSARequest_var& request) {
    m_request = request;
    return request ? S_OK : E_INVALIDARG;
}

HRESULT TAVPLMCSACmdHdlr::SetResponseObject(const TAVPLMCSAResponse_var& response) {
    m_response = response;
    return response ? S_OK : E_INVALIDARG;
}

// Shared memory is optional, so null is accepted and CheckObjects does not ask for it;
// GetValidatedShmValue tests for it itself.
HRESULT TAVPLMCSACmdHdlr::SetFCSSharedMemoryObject(const TAVPLMCSASharedMemory_var& shm) {
    m_fcsShm = shm;
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::SetMCSSharedMemoryObject(const TAVPLMCSASharedMemory_var& shm) {
    m_mcsShm = shm;
    return S_OK;
}

// The precondition for methods that both read the request and write a response. Methods that need
// less, such as SendServerCommand, make their own smaller check.
HRESULT TAVPLMCSACmdHdlr::CheckObjects() const {
    return m_clientContext && m_request && m_response ? S_OK : E_INVALIDARG;
}

HRESULT TAVPLMCSACmdHdlr::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::InitServerRequest");
    if (!m_request) {
        return step.Return(E_INVALIDARG);
    }
    // The body is the request document, serialised when the command is sent, so changes that
    // the handler makes to the request until then reach the server.
    if (!m_commandName.IsEmpty()) {
        // MakeServerCall copies this map into every call, so the server gets the handler's command
        // name as a parameter beside the server command the call is made for.
        m_requestParameters.Insert("Command", m_commandName);
    }
    return step.Return(S_OK);
}

void TAVPLMCSACmdHdlr::SetRequestBody(KORUnicodeString body, const KORUnicodeString& format) {
    // A large body sent before goes with its memory, not kept as spare room of the new one.
    const KORUnicodeString sent = std::move(m_requestBody);
    m_requestBody = std::move(body);
    m_requestBodyFormat = format;
    // From here on MakeServerCall sends this body and no longer serialises the request, even when
    // the body is empty. Only ClearRequestBody switches back.
    m_explicitBody = true;
}

// Back to the defaults: the next call carries the request document again, labelled as XML.
void TAVPLMCSACmdHdlr::ClearRequestBody() {
    const KORUnicodeString sent = std::move(m_requestBody);
    m_requestBodyFormat = "XML";
    m_explicitBody = false;
}

// Hook that runs before the call is built, so parameters, body and request changes made in it
// still reach the server. A failure here means that nothing is sent.
HRESULT TAVPLMCSACmdHdlr::PrepareServerRequest() {
    return S_OK;
}

// Hook that runs once the envelope is the response's document but before it is published. A
// failure keeps the envelope from being published; the hook may publish a failure of its own
// first, which then stands.
HRESULT TAVPLMCSACmdHdlr::ProcessServerResponse() {
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::SendFailureResponseForSecondaryMode() {
    return E_NOTIMPL;
}

HRESULT TAVPLMCSACmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    if (m_serverCommandName.IsEmpty()) {
        // CheckObjects has passed, so there is a response to write the reason to. The check above
        // can only return a code.
        return step.Return(PublishFailure("the handler names no server command", E_FAIL));
    }
    HRESULT hr = PrepareServerRequest();
    if (FAILED(hr)) {
        step.Trace(" Failed in PrepareServerRequest");
        // The hook may have published a more exact reason already; the general one must not
        // replace it.
        if (!m_response->IsPublished()) {
            PublishFailure("the request could not be prepared", hr);
        }
        return step.Return(hr);
    }
    // The temporary selects the overload that moves the call into the session, so a large body is
    // handed on and not held here as well.
    return step.Return(RunServerCall(MakeServerCall(m_serverCommandName)));
}

// Sends nothing to the server. It publishes an acknowledgement whose result is "success" while its
// state is the intermediate one, so a reader has to look at the state to tell it from a finished
// command.
HRESULT TAVPLMCSACmdHdlr::ExecuteAsynchronousCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::ExecuteAsynchronousCommand");
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    KORIDOMDocument ack = KORIDOMDocument::Create();
    KORIDOMElement root = ack.CreateDocumentElement("response");
    root.SetAttribute("cname", m_commandName.view());
    root.SetAttribute("result", "success");
    root.SetAttribute("state", TAVPLMCSA_STATE_INTERMEDIATE);
    return step.Return(m_response->Publish(ack));
}

TAVPLMCSAServerSession TAVPLMCSACmdHdlr::GetServerSession() const {
    // The session gets a callback into this handler, so that a running request notices a cancel.
    // The callback holds a plain this pointer: the session must not outlive the handler.
    return TAVPLMCSAServerSession(m_clientContext, [this] { return FAILED(CancelOperation()); });
}

TAVPLMCSAServerCall TAVPLMCSACmdHdlr::MakeServerCall(const KORUnicodeString& name) const {
    TAVPLMCSAServerCall call = TAVPLMCSAServerCall::Command(name);
    call.parameters.reserve(m_requestParameters.Size());
    for (const auto& [key, value] : m_requestParameters) {
        call.parameters.emplace_back(key, value);
    }
    // An explicit body wins over the request document. With neither, the body is empty, which
    // happens when SendServerCommand is used on a handler without a request.
    call.body = m_explicitBody ? m_requestBody
                               : (m_request ? m_request->GetRequestXML() : KORUnicodeString());
    call.bodyFormat = m_requestBodyFormat;
    call.timeoutSeconds = m_requestTimeoutSeconds;
    return call;
}

TAVPLMCSAServerCallResult TAVPLMCSACmdHdlr::Call(const TAVPLMCSAServerCall& call) const {
    return GetServerSession().Send(call);
}

HRESULT TAVPLMCSACmdHdlr::ParseEnvelope(const std::string& text, KORIDOMDocument& envelope,
                                        KORUnicodeString& errorText) {
    return TAVPLMCSAServerSession::ParseEnvelope(text, envelope, errorText);
}

// Only exchanges: no hook is called and nothing is published, so a handler can ask the server
// something in the middle of its own command. The envelope is written on success only; otherwise
// the cause is in errorText and the code is returned.
HRESULT TAVPLMCSACmdHdlr::SendServerCommand(const KORUnicodeString& name, KORIDOMDocument& envelope,
                                            KORUnicodeString& errorText) {
    if (!m_clientContext) {
        errorText = "no client context";
        return E_INVALIDARG;
    }
    const TAVPLMCSAServerCallResult result = Call(MakeServerCall(name));
    if (!result.Succeeded()) {
        errorText = result.cause;
        return result.code;
    }
    envelope = result.envelope;
    return S_OK;
}

// Follows the same rule as SendServerCommand: the envelope changes only on success, and publishing
// is left to the caller.
HRESULT TAVPLMCSACmdHdlr::PollJob(const KORUnicodeString& jobId, KORIDOMDocument& envelope,
                                  KORUnicodeString& errorText) {
    if (!m_clientContext) {
        return E_INVALIDARG;
    }
    const TAVPLMCSAServerCallResult result =
        GetServerSession().PollJob(jobId, m_requestTimeoutSeconds);
    if (!result.Succeeded()) {
        errorText = result.cause;
        return result.code;
    }
    envelope = result.envelope;
    return S_OK;
}

// For a call that the caller keeps, for example to send it again; the overload below gives the
// call away to the session.
HRESULT TAVPLMCSACmdHdlr::RunServerCall(const TAVPLMCSAServerCall& call) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::RunServerCall");
    KORIDOMDocument envelope;
    const HRESULT hr = SendAndProcess(call, step, envelope);
    return step.Return(PublishEnvelope(hr, envelope, step));
}

HRESULT TAVPLMCSACmdHdlr::RunServerCall(TAVPLMCSAServerCall&& call) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::RunServerCall");
    KORIDOMDocument envelope;
    const TAVPLMCSAServerCallResult result = GetServerSession().Send(std::move(call));
    const HRESULT hr = ProcessCallResult(call, result, step, envelope);
    return step.Return(PublishEnvelope(hr, envelope, step));
}

HRESULT TAVPLMCSACmdHdlr::PublishEnvelope(HRESULT hr, const KORIDOMDocument& envelope,
                                          const TAVPLMCSAClientTraceStep& step) {
    // Whoever failed has published its reason already (ProcessCallResult sees to that), so only
    // the code is passed on here.
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_response->Publish(envelope);
    if (FAILED(hr)) {
        step.Trace(" Failed to write the response");
    }
    return hr;
}

// RunServerCall without the last step: a success is left for the caller to publish from the
// envelope, but a failure has already been published when this returns.
HRESULT TAVPLMCSACmdHdlr::ExchangeServerCall(const TAVPLMCSAServerCall& call,
                                             KORIDOMDocument& envelope) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::ExchangeServerCall");
    return step.Return(SendAndProcess(call, step, envelope));
}

HRESULT TAVPLMCSACmdHdlr::ExchangeServerCall(TAVPLMCSAServerCall&& call,
                                             KORIDOMDocument& envelope) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::ExchangeServerCall");
    const TAVPLMCSAServerCallResult result = GetServerSession().Send(std::move(call));
    return step.Return(ProcessCallResult(call, result, step, envelope));
}

HRESULT TAVPLMCSACmdHdlr::SendAndProcess(const TAVPLMCSAServerCall& call,
                                         const TAVPLMCSAClientTraceStep& step,
                                         KORIDOMDocument& envelope) {
    return ProcessCallResult(call, Call(call), step, envelope);
}

HRESULT TAVPLMCSACmdHdlr::ProcessCallResult(const TAVPLMCSAServerCall& call,
                                            const TAVPLMCSAServerCallResult& result,
                                            const TAVPLMCSAClientTraceStep& step,
                                            KORIDOMDocument& envelope) {
    if (!result.Succeeded()) {
        step.Trace(" Failed to send %s: %s", call.command.c_str(), result.cause.c_str());
        // The code goes back unchanged, so a caller can still tell a cancelled call from a failed
        // one; the response carries it as hexadecimal text.
        return PublishFailure(result.cause, result.code);
    }
    // ProcessServerResponse takes no arguments and finds the answer in the response, so the
    // document has to be set before the hook runs.
    m_response->SetDocument(result.envelope);
    const HRESULT hr = ProcessServerResponse();
    if (FAILED(hr)) {
        step.Trace(" Failed in ProcessServerResponse");
        if (!m_response->IsPublished()) {
            PublishFailure("the server's answer could not be processed", hr);
        }
        return hr;
    }
    // Handed out only after the hook has accepted the answer; on a failure the caller's document
    // is untouched.
    envelope = result.envelope;
    return S_OK;
}

// Polls the job to its end and puts the final answer in the response, then reads state and format
// from there. An empty job id is refused before anything is sent.
HRESULT TAVPLMCSACmdHdlr::GetCommandStatus(const KORUnicodeString& jobId, KORUnicodeString& status,
                                           KORUnicodeString& format) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::GetCommandStatus");
    if (FAILED(CheckObjects()) || jobId.IsEmpty()) {
        return step.Return(E_INVALIDARG);
    }
    KORIDOMDocument final;
    KORUnicodeString errorText;
    const HRESULT hr = PollJob(jobId, final, errorText);
    if (FAILED(hr)) {
        step.Trace(" Failed to poll the job: %s", errorText.c_str());
        // Only the message is set. An acknowledgement that was published before stays as it is,
        // since a failed poll does not prove that the job itself failed.
        m_response->SetErrorMessage(errorText);
        return step.Return(hr);
    }
    // Text and Response.xml keep agreeing: an answer published before is published again.
    if (m_response->IsPublished()) {
        const HRESULT published = m_response->Publish(final);
        if (FAILED(published)) {
            return step.Return(published);
        }
    } else {
        // Nothing has been published yet, so document and text are set on the response without
        // publishing them.
        m_response->SetDocument(final);
        KORUnicodeString text;
        final.Serialize(text);
        m_response->SetResponseText(text);
    }
    // Read last, because until the final answer is in place the response still describes the
    // earlier one.
    status = m_response->GetState();
    format = m_response->GetFormat();
    return step.Return(S_OK);
}

// Returns the whole progress text, not its fields, and only when it splits into exactly six:
// "a|b|c" has three and gives E_FAIL, with value left as it was.
HRESULT TAVPLMCSACmdHdlr::GetValidatedShmValue(KORUnicodeString& value) {
    if (!m_fcsShm) {
        return E_INVALIDARG;
    }
    // The progress text has six fields separated by '|'.
    if (m_fcsShm->ReadFields().size() != 6) {
        return E_FAIL;
    }
    value = m_fcsShm->Read();
    return S_OK;
}

// Sends m_internalCommandName with the same parameters and body rules as the main command. The
// context text appears only in the trace.
HRESULT TAVPLMCSACmdHdlr::ExecuteInternalCommand(KORIDOMDocument& answer,
                                                 const KORUnicodeString& contextText) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::ExecuteInternalCommand");
    if (!m_clientContext || m_internalCommandName.IsEmpty()) {
        return step.Return(E_INVALIDARG);
    }
    step.Trace(" %s (%s)", m_internalCommandName.c_str(), contextText.c_str());
    KORUnicodeString errorText;
    const HRESULT hr = SendServerCommand(m_internalCommandName, answer, errorText);
    if (FAILED(hr)) {
        step.Trace(" Failed to send %s: %s", m_internalCommandName.c_str(), errorText.c_str());
        // The response is optional here. The message is noted on it but not published, so the
        // calling handler decides whether the whole command fails.
        if (m_response) {
            m_response->SetErrorMessage(errorText);
        }
    }
    return step.Return(hr);
}

// Takes the text of the root's commanddata child. It is not parsed here, so S_OK says that the
// element was there, not that its text is valid JSON.
HRESULT TAVPLMCSACmdHdlr::ProcessInternalServerResponse(const KORIDOMDocument& answer,
                                                        KORUnicodeString& json,
                                                        const KORUnicodeString&) {
    const KORIDOMElement root = answer.GetDocumentElement();
    if (root.IsNull()) {
        return E_INVALIDARG;
    }
    const KORIDOMElement data = root.GetFirstChildElement("commanddata");
    if (data.IsNull()) {
        return E_FAIL;
    }
    json = data.GetTextContent();
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::SendGetRequestToServer(const KORUnicodeString& url,
                                                 KORUnicodeString& body) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::SendGetRequestToServer");
    if (!TAVPLMCSATransport::Current() || url.IsEmpty()) {
        return step.Return(E_INVALIDARG);
    }
    TAVPLMCSAServerCallResult result = Call(TAVPLMCSAServerCall::Get(url, m_requestTimeoutSeconds));
    if (!result.Succeeded()) {
        step.Trace(" Failed: %s", result.cause.c_str());
        return step.Return(result.code);
    }
    // Any HTTP status counts as a completed exchange, so the status needs its own test: 204
    // passes, while 304 and 404 end as E_FAIL and leave body unchanged.
    if (result.status < 200 || result.status >= 300) {
        step.Trace(" Failed: HTTP %ld", result.status);
        return step.Return(E_FAIL);
    }
    body = KORUnicodeString(std::move(result.body));
    return step.Return(S_OK);
}

// Three sources can cancel: this handler's flag, the process-wide flag and the optional check
// function. The function is asked last, and only when neither flag is set.
HRESULT TAVPLMCSACmdHdlr::CancelOperation() const {
    const bool cancelled =
        m_cancelled.load() || g_cancelAll.load() || (m_cancelCheck && m_cancelCheck());
    return cancelled ? E_PLMCSA_CANCELLED : S_OK;
}

void TAVPLMCSACmdHdlr::CancelAll(bool on) {
    g_cancelAll = on;
}

// With publish false the document stays in m_responseContent, where AddTagToResponseContent and
// AddAttribToResponseContent can extend it before WriteResponseContent publishes it. The
// response's state is set at once in both cases.
HRESULT TAVPLMCSACmdHdlr::CreateSuccessResponseContent(bool publish,
                                                       const KORUnicodeString& message) {
    if (!m_response) {
        return E_INVALIDARG;
    }
    m_responseContent = KORIDOMDocument::Create();
    KORIDOMElement root = m_responseContent.CreateDocumentElement("response");
    root.SetAttribute("cname", m_commandName.view());
    root.SetAttribute("result", "success");
    root.SetAttribute("state", TAVPLMCSA_STATE_SUCCESSFUL);
    if (!message.IsEmpty()) {
        root.AppendNewElement("message").AppendCDATA(message.view());
    }
    m_response->SetState(TAVPLMCSA_STATE_SUCCESSFUL);
    return publish ? m_response->Publish(m_responseContent) : S_OK;
}

HRESULT TAVPLMCSACmdHdlr::CreateFailureResponseContent(const KORUnicodeString& message,
                                                       const KORUnicodeString& code, bool publish) {
    if (!m_response) {
        return E_INVALIDARG;
    }
    m_responseContent = KORIDOMDocument::Create();
    KORIDOMElement root = m_responseContent.CreateDocumentElement("response");
    root.SetAttribute("cname", m_commandName.view());
    root.SetAttribute("result", "failure");
    root.SetAttribute("state", TAVPLMCSA_STATE_FAILED);
    KORIDOMElement error = root.AppendNewElement("error");
    error.SetAttribute("code", code.view());
    // CDATA lets a message with '<' or '&' in it, such as a server's own text, stand in the
    // document as it is.
    error.AppendCDATA(message.view());
    m_response->SetState(TAVPLMCSA_STATE_FAILED);
    m_response->SetErrorMessage(message);
    m_response->SetErrorCode(code);
    return publish ? m_response->Publish(m_responseContent) : S_OK;
}

// Returns the result it was given, even when there is no response or publishing fails, so that a
// caller can write "return PublishFailure(...)" and keep the first cause. For a command named Open
// and the message "timeout" the text is: Failed to run the command "Open": timeout.
HRESULT TAVPLMCSACmdHdlr::PublishFailure(const KORUnicodeString& message, HRESULT result) {
    if (!m_response) {
        return result;
    }
    const KORUnicodeString text = "Failed to run the command \"" + m_commandName + "\": " + message;
    CreateFailureResponseContent(text, HexCode(result), true);
    return result;
}

HRESULT TAVPLMCSACmdHdlr::AddTagToResponseContent(const KORUnicodeString& tag,
                                                  KORIDOMElement& element,
                                                  const KORUnicodeString& parentTag,
                                                  const KORUnicodeString& type,
                                                  const KORUnicodeString& value) {
    KORIDOMElement root = m_responseContent.GetDocumentElement();
    if (root.IsNull() || tag.IsEmpty()) {
        return E_INVALIDARG;
    }
    KORIDOMElement parent = root;
    // The root has to be compared by hand, since the search below looks only at its descendants.
    // An empty parent tag also means the root; among several matches the first is taken.
    if (!parentTag.IsEmpty() && root.GetTagName() != parentTag) {
        parent = root.FindFirstDescendant(parentTag.view());
    }
    if (parent.IsNull()) {
        return E_FAIL;
    }
    element = parent.AppendNewElement(tag.view());
    // A CDATA section is added even for an empty value; for other types an empty value leaves the
    // new element without content.
    if (type.EqualsIgnoreCase("CDATA")) {
        element.AppendCDATA(value.view());
    } else if (!value.IsEmpty()) {
        element.SetTextContent(value.view());
    }
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::AddAttribToResponseContent(const KORUnicodeString& tag,
                                                     const KORUnicodeString& attribute,
                                                     const KORUnicodeString& value) {
    KORIDOMElement root = m_responseContent.GetDocumentElement();
    if (root.IsNull() || attribute.IsEmpty()) {
        return E_INVALIDARG;
    }
    // An empty tag or the root's own tag selects the root. Otherwise the first match is used, so
    // of several elements with the same tag only the first can be reached this way.
    KORIDOMElement target =
        (tag.IsEmpty() || root.GetTagName() == tag) ? root : root.FindFirstDescendant(tag.view());
    if (target.IsNull()) {
        return E_FAIL;
    }
    return target.SetAttribute(attribute.view(), value.view());
}

HRESULT TAVPLMCSACmdHdlr::WriteResponseContent(KORUnicodeString& text) {
    if (!m_response || m_responseContent.IsNull()) {
        return E_INVALIDARG;
    }
    const HRESULT hr = m_response->Publish(m_responseContent);
    // The text is taken from the response after publishing, so the caller gets what was published;
    // on a failure it keeps its old text.
    if (SUCCEEDED(hr)) {
        text = m_response->GetResponseText();
    }
    return hr;
}

HRESULT TAVPLMCSACmdHdlr::Get(const KORUnicodeString& url,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              int timeoutSeconds, TAVPLMCSAServerCallResult& result) {
    if (!TAVPLMCSATransport::Current() || url.IsEmpty()) {
        return E_INVALIDARG;
    }
    TAVPLMCSAServerCall call = TAVPLMCSAServerCall::Get(url, timeoutSeconds);
    call.headers = headers;
    result = Call(call);
    return result.code;
}

HRESULT TAVPLMCSACmdHdlr::GetCASTransientInfo(const KORUnicodeString& serviceUrl,
                                              const KORUnicodeString& baseUrl,
                                              KORUnicodeString& info) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::GetCASTransientInfo");
    if (!m_clientContext || serviceUrl.IsEmpty()) {
        return step.Return(E_INVALIDARG);
    }
    KORUnicodeString base = baseUrl;
    // The base address is the caller's, else the registry's, else the concourse URL; the test
    // below then refuses a base that is still not an http(s) URL.
    if (base.IsEmpty()) {
        base = m_clientContext->GetRegistryUrl();
    }
    if (base.IsEmpty()) {
        base = m_clientContext->GetConcourseURL();
    }
    if (!TAVPLMCSAUrl::IsHttpUrl(base)) {
        step.Trace(" Failed: no authentication service URL");
        return step.Return(E_INVALIDARG);
    }
    while (base.EndsWith("/")) {
        base = base.SubString(0, base.Length() - 1);
    }
    std::vector<std::pair<std::string, std::string>> headers;
    const KORUnicodeString ticket = m_clientContext->GetCASTicket();
    if (!ticket.IsEmpty()) {
        // The stored ticket is sent as the complete Cookie header value; nothing is added to it
        // here.
        headers.emplace_back("Cookie", ticket.str());
    }
    TAVPLMCSAServerCallResult answer;
    const int timeout = m_clientContext->GetRequestTimeoutSeconds();
    // The service URL is encoded because its own '?' and '&' would otherwise be read as part of
    // this request's query.
    HRESULT hr =
        Get(base + "/cas/transient?service=" + TAVPLMCSAClientUtils::EncodeString(serviceUrl),
            headers, timeout, answer);
    if (FAILED(hr) || answer.status != 200 || answer.body.empty()) {
        step.Trace(" Failed: %s (HTTP %ld)", answer.cause.c_str(), answer.status);
        // An answer with a wrong status or an empty body comes with a successful hr, which must
        // not be returned as the outcome.
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    // Registered before the text is parsed or handed out, so that it is already known to the
    // masker if something later traces it.
    KORSecretMasker::AddSecret(answer.body);
    // The text goes to the integration as it came, but only when it is what it should be.
    KOROmxJsonValue parsed;
    if (FAILED(KOROmxJson::Parse(KORUnicodeString(answer.body), parsed)) || !parsed.IsObject()) {
        step.Trace(" Failed: the transient information is not a JSON object");
        return step.Return(E_PLMCSA_BADANSWER);
    }
    info = KORUnicodeString(std::move(answer.body));
    return step.Return(S_OK);
}

HRESULT TAVPLMCSACmdHdlr::GetCASTransientInfo(const KORUnicodeString& serviceUrl,
                                              KORUnicodeString& info) {
    return GetCASTransientInfo(serviceUrl, KORUnicodeString(), info);
}

// Takes the text that GetCASTransientInfo delivers. Text that is not a JSON object and an object
// without the address both give E_FAIL, and url is then unchanged.
HRESULT TAVPLMCSACmdHdlr::GetReAuthURL(const KORUnicodeString& transientInfo,
                                       KORUnicodeString& url) {
    KOROmxJsonValue root;
    if (FAILED(KOROmxJson::Parse(transientInfo, root)) || !root.IsObject()) {
        return E_FAIL;
    }
    const KORUnicodeString found = root.ToObject().GetString("xzyk_reauth_url");
    if (found.IsEmpty()) {
        return E_FAIL;
    }
    KORSecretMasker::AddSecret(found.view());
    url = found;
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::CheckServerConnection(const KORUnicodeString& url) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::CheckServerConnection");
    if (!TAVPLMCSAUrl::IsHttpUrl(url)) {
        return step.Return(E_INVALIDARG);
    }
    TAVPLMCSAServerCallResult answer;
    const HRESULT hr = Get(url + "/plmcsa/alive", {}, kProbeTimeoutSeconds, answer);
    // Only status 200 counts as alive. Any other outcome, a cancelled or timed-out request
    // included, becomes E_FAIL.
    return step.Return(SUCCEEDED(hr) && answer.status == 200 ? S_OK : E_FAIL);
}

// Makes sure that the server can be used with a valid session: first whether it answers, then
// whether it knows the session, and a new log-in only if it does not. For a URL other than the
// context's own, an answer is enough and no log-in is tried.
HRESULT TAVPLMCSACmdHdlr::CheckServerConnectionAndPerformLogin(const KORUnicodeString& url) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVPLMCSACmdHdlr::CheckServerConnectionAndPerformLogin");
    if (!m_clientContext || !TAVPLMCSAUrl::IsHttpUrl(url)) {
        return step.Return(E_INVALIDARG);
    }
    TAVPLMCSAServerCallResult answer;
    if (url != m_clientContext->GetURL()) {
        // Another platform service: it must answer.
        const HRESULT hr = Get(url, {}, kProbeTimeoutSeconds, answer);
        // A status from 1 to 499 shows that the service is up: 401 or 404 is fine here, 503 is
        // not.
        return step.Return(SUCCEEDED(hr) && answer.status > 0 && answer.status < 500 ? S_OK
                                                                                     : E_FAIL);
    }
    if (FAILED(CheckServerConnection(url))) {
        step.Trace(" Failed: the server does not answer");
        return step.Return(E_FAIL);
    }
    HRESULT hr = Get(url + "/plmcsa/session", {}, kProbeTimeoutSeconds, answer);
    if (SUCCEEDED(hr) && answer.status == 200) {
        return step.Return(S_OK);
    }
    // Only 401 says that the session is missing. After a 500, for example, a new log-in would not
    // help, so none is tried.
    if (FAILED(hr) || answer.status != 401) {
        return step.Return(E_FAIL);
    }
    KORUnicodeString errorText;
    hr = ReLoginBySingleSignOn(errorText);
    if (FAILED(hr)) {
        step.Trace(" Failed to log in again: %s", errorText.c_str());
    }
    return step.Return(hr);
}

HRESULT TAVPLMCSACmdHdlr::ReLoginBySingleSignOn(KORUnicodeString& errorText) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::ReLoginBySingleSignOn");
    const TAVPLMCSAServerCallResult result = GetServerSession().ReLoginBySingleSignOn();
    if (!result.Succeeded()) {
        errorText = result.cause;
    }
    return step.Return(result.code);
}

// Writes the response's document to the request folder under a name of its own, so a command named
// Save gives "DO_Save_Response.xml". It publishes nothing and needs a document that was set
// before.
HRESULT TAVPLMCSACmdHdlr::PrepareDoServiceResponse() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::PrepareDoServiceResponse");
    if (!m_response || !m_request) {
        return step.Return(E_INVALIDARG);
    }
    const KORUnicodeString folder = m_response->GetRequestFolder();
    if (folder.IsEmpty() || m_response->GetDocument().IsNull()) {
        return step.Return(E_FAIL);
    }
    KORUnicodeString text;
    HRESULT hr = m_response->GetDocument().Serialize(text);
    if (SUCCEEDED(hr)) {
        // Mode 0600 lets only the owner read and write the file, as a server answer may hold data
        // that is not for other users of the machine.
        hr = TAVPLMCSASystemUtils::WriteFileAtomic(
            TAVPLMCSAPath::Join(folder, "DO_" + m_commandName + "_Response.xml"), text.view(),
            0600);
    }
    return step.Return(hr);
}
