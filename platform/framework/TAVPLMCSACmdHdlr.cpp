#include "framework/TAVPLMCSACmdHdlr.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "net/TAVPLMCSAUrl.h"
#include "json/KOROmxJson.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVPLMCSACmdHdlr, TAVIPLMCSACmdHdlr, TAVPLMCSA_HOST_FRAMEWORK)

namespace {

std::atomic<bool> g_cancelAll{false};

constexpr const char* kLoginCommand = "handleLoginExCommandForPLMCSA";
constexpr int kProbeTimeoutSeconds = 5;

KORUnicodeString ContentTypeOf(const KORUnicodeString& format) {
    if (format.EqualsIgnoreCase("XML")) {
        return "application/xml";
    }
    if (format.EqualsIgnoreCase("JSON")) {
        return "application/json";
    }
    return "text/plain; charset=UTF-8";
}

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

HRESULT TAVPLMCSACmdHdlr::SetFCSSharedMemoryObject(const TAVPLMCSASharedMemory_var& shm) {
    m_fcsShm = shm;
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::SetMCSSharedMemoryObject(const TAVPLMCSASharedMemory_var& shm) {
    m_mcsShm = shm;
    return S_OK;
}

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
        m_requestParameters.Insert("Command", m_commandName);
    }
    return step.Return(S_OK);
}

void TAVPLMCSACmdHdlr::SetRequestBody(const KORUnicodeString& body,
                                      const KORUnicodeString& format) {
    m_requestBody = body;
    m_requestBodyFormat = format;
    m_explicitBody = true;
}

void TAVPLMCSACmdHdlr::ClearRequestBody() {
    m_requestBody.Clear();
    m_requestBodyFormat = "XML";
    m_explicitBody = false;
}

HRESULT TAVPLMCSACmdHdlr::PrepareServerRequest() {
    return S_OK;
}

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
        return step.Return(PublishFailure("the handler names no server command", E_FAIL));
    }
    HRESULT hr = PrepareServerRequest();
    if (FAILED(hr)) {
        step.Trace(" Failed in PrepareServerRequest");
        if (!m_response->IsPublished()) {
            PublishFailure("the request could not be prepared", hr);
        }
        return step.Return(hr);
    }
    KORIDOMDocument envelope;
    KORUnicodeString errorText;
    hr = SendServerCommand(m_serverCommandName, envelope, errorText);
    if (FAILED(hr)) {
        step.Trace(" Failed to send %s: %s", m_serverCommandName.c_str(), errorText.c_str());
        return step.Return(PublishFailure(errorText, hr));
    }
    m_response->SetDocument(envelope);
    hr = ProcessServerResponse();
    if (FAILED(hr)) {
        step.Trace(" Failed in ProcessServerResponse");
        if (!m_response->IsPublished()) {
            PublishFailure("the server's answer could not be processed", hr);
        }
        return step.Return(hr);
    }
    hr = m_response->Publish(envelope);
    if (FAILED(hr)) {
        step.Trace(" Failed to write the response");
    }
    return step.Return(hr);
}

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

HRESULT TAVPLMCSACmdHdlr::Post(const KORUnicodeString& url, std::vector<TAVPLMCSAFormPart> parts,
                               TAVPLMCSATransportAnswer& answer, KORUnicodeString& errorText) {
    const auto transport = TAVPLMCSATransport::Current();
    if (!transport) {
        errorText = "no connection to the platform is configured";
        return E_FAIL;
    }
    TAVPLMCSATransportRequest request;
    request.method = "POST";
    request.url = url;
    request.parts = std::move(parts);
    if (m_clientContext) {
        request.timeoutSeconds = m_clientContext->GetRequestTimeoutSeconds();
        request.connectTimeoutSeconds = m_clientContext->GetConnectTimeoutSeconds();
    }
    if (m_requestTimeoutSeconds > 0) {
        request.timeoutSeconds = m_requestTimeoutSeconds;
        request.connectTimeoutSeconds =
            std::min(request.connectTimeoutSeconds, m_requestTimeoutSeconds);
    }
    request.cancelled = [this] { return FAILED(CancelOperation()); };
    const HRESULT hr = transport->Send(request, answer);
    if (FAILED(hr)) {
        errorText = answer.errorText.IsEmpty() ? KORUnicodeString("the platform cannot be reached")
                                               : answer.errorText;
        return hr;
    }
    CaptureCASTicket(answer);
    if (answer.status == 401) {
        errorText = "the platform session has ended (HTTP 401)";
        return E_PLMCSA_SESSION;
    }
    if (answer.status >= 400 || answer.status < 100) {
        errorText = "the platform answered HTTP " + KORUnicodeString::FromInt64(answer.status);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::ParseEnvelope(const std::string& text, KORIDOMDocument& envelope,
                                        KORUnicodeString& errorText) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    if (FAILED(builder.Parse(text, document)) ||
        document.GetDocumentElement().GetTagName() != "response" ||
        !document.GetDocumentElement().HasAttribute("state")) {
        errorText = "the platform's answer is not a response envelope";
        return E_PLMCSA_BADANSWER;
    }
    envelope = document;
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::SendServerCommand(const KORUnicodeString& name, KORIDOMDocument& envelope,
                                            KORUnicodeString& errorText) {
    if (!m_clientContext) {
        errorText = "no client context";
        return E_INVALIDARG;
    }
    const KORUnicodeString base = m_clientContext->GetURL();
    if (base.IsEmpty()) {
        errorText = "no server URL is set";
        return E_INVALIDARG;
    }
    std::vector<TAVPLMCSAFormPart> parts;
    parts.reserve(m_requestParameters.Size() + 2);
    for (const auto& [key, value] : m_requestParameters) {
        parts.push_back({key, value});
    }
    TAVPLMCSAFormPart body;
    body.name = "__body";
    body.value = m_explicitBody ? m_requestBody
                                : (m_request ? m_request->GetRequestXML() : KORUnicodeString());
    body.contentType = ContentTypeOf(m_requestBodyFormat);
    body.fileName = m_requestParameters.Find("FileName");
    parts.push_back(std::move(body));
    parts.push_back({"__bodyformat", m_requestBodyFormat});

    TAVPLMCSATransportAnswer answer;
    const KORUnicodeString url =
        base + "/plmcsa/command/" + TAVPLMCSAClientUtils::EncodeString(name);
    HRESULT hr = Post(url, parts, answer, errorText);
    if (hr == E_PLMCSA_SESSION && name != kLoginCommand &&
        !m_clientContext->GetCASTicket().IsEmpty()) {
        // The session ended on the server: log in again by single sign-on, once, and repeat
        // the command. A second 401 is the command's failure.
        KORUnicodeString loginError;
        if (SUCCEEDED(ReLoginBySingleSignOn(loginError))) {
            answer = TAVPLMCSATransportAnswer();
            hr = Post(url, std::move(parts), answer, errorText);
        }
    }
    if (FAILED(hr)) {
        return hr;
    }
    hr = ParseEnvelope(answer.body, envelope, errorText);
    if (FAILED(hr)) {
        return hr;
    }
    const KORIDOMElement root = envelope.GetDocumentElement();
    const KORUnicodeString jobId = root.GetAttribute("jobid");
    if (root.GetAttribute("state") == TAVPLMCSA_STATE_INTERMEDIATE) {
        if (jobId.IsEmpty()) {
            errorText = "the platform answered a running job without its identifier";
            return E_PLMCSA_BADANSWER;
        }
        return PollJob(jobId, envelope, errorText);
    }
    return S_OK;
}

HRESULT TAVPLMCSACmdHdlr::PollJob(const KORUnicodeString& jobId, KORIDOMDocument& envelope,
                                  KORUnicodeString& errorText) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::PollJob");
    if (!m_clientContext) {
        return step.Return(E_INVALIDARG);
    }
    using Clock = std::chrono::steady_clock;
    const int limit = std::max(1, m_clientContext->GetJobTimeoutSeconds());
    const auto deadline = Clock::now() + std::chrono::seconds(limit);
    const KORUnicodeString url =
        m_clientContext->GetURL() + "/plmcsa/status/" + TAVPLMCSAClientUtils::EncodeString(jobId);
    auto wait = std::chrono::milliseconds(50);
    for (;;) {
        // Wait in short slices so a cancellation ends the poll quickly.
        const auto until = std::min(deadline, Clock::now() + wait);
        while (Clock::now() < until) {
            if (FAILED(CancelOperation())) {
                errorText = "the operation was cancelled";
                return step.Return(E_PLMCSA_CANCELLED);
            }
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
        }
        if (Clock::now() >= deadline) {
            errorText = "the server job did not finish within " +
                        KORUnicodeString::FromInt64(limit) + " seconds";
            return step.Return(E_PLMCSA_TIMEOUT);
        }
        wait = std::min(wait * 2, std::chrono::milliseconds(1000));

        // One poll may not outlast the job's deadline.
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now());
        const int saved = m_requestTimeoutSeconds;
        const int requestTimeout = saved > 0 ? saved : m_clientContext->GetRequestTimeoutSeconds();
        m_requestTimeoutSeconds =
            std::max(1, std::min(requestTimeout, static_cast<int>(left.count())));
        TAVPLMCSATransportAnswer answer;
        HRESULT hr = Post(url, {}, answer, errorText);
        m_requestTimeoutSeconds = saved;
        if (FAILED(hr)) {
            return step.Return(hr);
        }
        KORIDOMDocument status;
        hr = ParseEnvelope(answer.body, status, errorText);
        if (FAILED(hr)) {
            return step.Return(hr);
        }
        if (status.GetDocumentElement().GetAttribute("state") != TAVPLMCSA_STATE_INTERMEDIATE) {
            envelope = status;
            return step.Return(S_OK);
        }
    }
}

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
        m_response->SetDocument(final);
        KORUnicodeString text;
        final.Serialize(text);
        m_response->SetResponseText(text);
    }
    status = m_response->GetState();
    format = m_response->GetFormat();
    return step.Return(S_OK);
}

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
        if (m_response) {
            m_response->SetErrorMessage(errorText);
        }
    }
    return step.Return(hr);
}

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
    const auto transport = TAVPLMCSATransport::Current();
    if (!transport || url.IsEmpty()) {
        return step.Return(E_INVALIDARG);
    }
    TAVPLMCSATransportRequest request;
    request.method = "GET";
    request.url = url;
    if (m_clientContext) {
        request.timeoutSeconds = m_clientContext->GetRequestTimeoutSeconds();
        request.connectTimeoutSeconds = m_clientContext->GetConnectTimeoutSeconds();
    }
    request.cancelled = [this] { return FAILED(CancelOperation()); };
    TAVPLMCSATransportAnswer answer;
    const HRESULT hr = transport->Send(request, answer);
    if (FAILED(hr)) {
        step.Trace(" Failed: %s", answer.errorText.c_str());
        return step.Return(hr);
    }
    if (answer.status < 200 || answer.status >= 300) {
        step.Trace(" Failed: HTTP %ld", answer.status);
        return step.Return(E_FAIL);
    }
    body = KORUnicodeString(std::move(answer.body));
    return step.Return(S_OK);
}

HRESULT TAVPLMCSACmdHdlr::CancelOperation() const {
    return (m_cancelled.load() || g_cancelAll.load()) ? E_PLMCSA_CANCELLED : S_OK;
}

void TAVPLMCSACmdHdlr::CancelAll(bool on) {
    g_cancelAll = on;
}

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
    error.AppendCDATA(message.view());
    m_response->SetState(TAVPLMCSA_STATE_FAILED);
    m_response->SetErrorMessage(message);
    m_response->SetErrorCode(code);
    return publish ? m_response->Publish(m_responseContent) : S_OK;
}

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
    if (!parentTag.IsEmpty() && root.GetTagName() != parentTag) {
        parent = root.FindFirstDescendant(parentTag.view());
    }
    if (parent.IsNull()) {
        return E_FAIL;
    }
    element = parent.AppendNewElement(tag.view());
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
    if (SUCCEEDED(hr)) {
        text = m_response->GetResponseText();
    }
    return hr;
}

void TAVPLMCSACmdHdlr::CaptureCASTicket(const TAVPLMCSATransportAnswer& answer) {
    if (!m_clientContext) {
        return;
    }
    for (const auto& [name, value] : answer.headers) {
        if (!KORUnicodeString(name).EqualsIgnoreCase("Set-Cookie") ||
            value.rfind("CASTGC=", 0) != 0) {
            continue;
        }
        const std::string cookie = value.substr(0, value.find(';'));
        const KORUnicodeString lower = KORUnicodeString(value).ToLower();
        const bool expired = cookie == "CASTGC=" || lower.Contains("max-age=0");
        m_clientContext->SetCASTicket(expired ? KORUnicodeString() : KORUnicodeString(cookie));
    }
}

HRESULT TAVPLMCSACmdHdlr::Get(const KORUnicodeString& url,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              int timeoutSeconds, TAVPLMCSATransportAnswer& answer) {
    const auto transport = TAVPLMCSATransport::Current();
    if (!transport || url.IsEmpty()) {
        return E_INVALIDARG;
    }
    TAVPLMCSATransportRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = headers;
    request.timeoutSeconds = timeoutSeconds;
    if (m_clientContext) {
        request.connectTimeoutSeconds =
            std::min(timeoutSeconds, m_clientContext->GetConnectTimeoutSeconds());
    }
    request.cancelled = [this] { return FAILED(CancelOperation()); };
    const HRESULT hr = transport->Send(request, answer);
    if (SUCCEEDED(hr)) {
        CaptureCASTicket(answer);
    }
    return hr;
}

HRESULT TAVPLMCSACmdHdlr::GetCASTransientInfo(const KORUnicodeString& serviceUrl,
                                              const KORUnicodeString& baseUrl,
                                              KORUnicodeString& info) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACmdHdlr::GetCASTransientInfo");
    if (!m_clientContext || serviceUrl.IsEmpty()) {
        return step.Return(E_INVALIDARG);
    }
    KORUnicodeString base = baseUrl;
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
        headers.emplace_back("Cookie", ticket.str());
    }
    TAVPLMCSATransportAnswer answer;
    const int timeout = m_clientContext->GetRequestTimeoutSeconds();
    HRESULT hr =
        Get(base + "/cas/transient?service=" + TAVPLMCSAClientUtils::EncodeString(serviceUrl),
            headers, timeout, answer);
    if (FAILED(hr) || answer.status != 200 || answer.body.empty()) {
        step.Trace(" Failed: %s (HTTP %ld)", answer.errorText.c_str(), answer.status);
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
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
    TAVPLMCSATransportAnswer answer;
    const HRESULT hr = Get(url + "/plmcsa/alive", {}, kProbeTimeoutSeconds, answer);
    return step.Return(SUCCEEDED(hr) && answer.status == 200 ? S_OK : E_FAIL);
}

HRESULT TAVPLMCSACmdHdlr::CheckServerConnectionAndPerformLogin(const KORUnicodeString& url) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVPLMCSACmdHdlr::CheckServerConnectionAndPerformLogin");
    if (!m_clientContext || !TAVPLMCSAUrl::IsHttpUrl(url)) {
        return step.Return(E_INVALIDARG);
    }
    TAVPLMCSATransportAnswer answer;
    if (url != m_clientContext->GetURL()) {
        // Another platform service: it must answer.
        const HRESULT hr = Get(url, {}, kProbeTimeoutSeconds, answer);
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
    if (!m_clientContext || m_clientContext->GetCASTicket().IsEmpty()) {
        errorText = "no single-sign-on ticket";
        return step.Return(E_PLMCSA_SESSION);
    }
    std::vector<TAVPLMCSAFormPart> parts = {
        {"SSOLogin", "true"},
        {"IsCreateContext", "true"},
        {"Command", kLoginCommand},
    };
    TAVPLMCSAFormPart body("__body", "<request cname=\"loginEx\"/>");
    body.contentType = "application/xml";
    parts.push_back(body);
    parts.push_back({"__bodyformat", "XML"});
    TAVPLMCSATransportAnswer answer;
    HRESULT hr = Post(m_clientContext->GetURL() + "/plmcsa/command/" + kLoginCommand,
                      std::move(parts), answer, errorText);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    KORIDOMDocument envelope;
    hr = ParseEnvelope(answer.body, envelope, errorText);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    if (envelope.GetDocumentElement().GetAttribute("state") != TAVPLMCSA_STATE_SUCCESSFUL) {
        errorText = "the platform refused the single-sign-on log-in";
        return step.Return(E_PLMCSA_SESSION);
    }
    return step.Return(S_OK);
}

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
        hr = TAVPLMCSASystemUtils::WriteFileAtomic(
            TAVPLMCSAPath::Join(folder, "DO_" + m_commandName + "_Response.xml"), text.view(),
            0600);
    }
    return step.Return(hr);
}
