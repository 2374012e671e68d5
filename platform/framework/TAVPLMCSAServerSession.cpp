/*
 * Sends calls through the current transport and turns each answer into a result. A command runs
 * from SendCall through PostCommand and Exchange to ReadEnvelope; an ended session brings one new
 * log-in and one repeat, and a running job is then polled until its state changes, a request
 * fails, the time is up or the caller cancels. A GET stops after Exchange, its answer unread. The
 * client context is the shared state: it gives URL, time limits and single-sign-on ticket, and
 * Exchange stores a new ticket there from any answer that sets one.
 */
#include "framework/TAVPLMCSAServerSession.h"

#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "core/TAVPLMCSAFramework.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"
#include "xml/KORXMLRootScan.h"

#include <algorithm>
#include <chrono>
#include <thread>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

constexpr const char* kLoginCommand = "handleLoginExCommandForPLMCSA";
// These two defaults count when there is no client context, as a GET allows; otherwise the
// context's values are taken.
constexpr int kDefaultTimeoutSeconds = 60;
constexpr int kDefaultConnectTimeoutSeconds = 10;

KORUnicodeString ContentTypeOf(const KORUnicodeString& format) {
    if (format.EqualsIgnoreCase("XML")) {
        return "application/xml";
    }
    if (format.EqualsIgnoreCase("JSON")) {
        return "application/json";
    }
    // Every other format, "String" and an empty one included, goes out as plain text.
    return "text/plain; charset=UTF-8";
}

// For a call that ends without an answer to show: status stays 0, and body and envelope stay
// empty.
TAVPLMCSAServerCallResult Failure(HRESULT code, KORUnicodeString cause) {
    TAVPLMCSAServerCallResult result;
    result.code = code;
    result.cause = std::move(cause);
    return result;
}

// A successful answer loses the children of its root its caller does not read, cut out of the
// text before it is parsed; any other answer, or a text the outline scan does not know, stays
// whole (its parse then says what is wrong with it).
void LeaveOutUnread(std::string& text, const std::vector<std::string>& unread) {
    if (unread.empty()) {
        return;
    }
    KORXMLRootScan scan;
    if (!scan.Read(text) || scan.GetRootName() != "response" || scan.IsRootEmpty()) {
        return;
    }
    // The state from the root's start tag alone, parsed as an empty envelope.
    std::string head = text.substr(0, scan.GetRootTagEnd());
    // The start tag closed again is a tiny document of its own, so the state is known without
    // parsing the large rest.
    head += "</response>";
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument outline;
    if (FAILED(builder.ParseTaking(head, outline)) ||
        outline.GetDocumentElement().GetAttribute("state") != TAVPLMCSA_STATE_SUCCESSFUL) {
        return;
    }
    const std::vector<KORXMLRootScan::Child>& children = scan.GetChildren();
    bool cut = false;
    // From the last child to the first, since the offsets belong to the uncut text. With children
    // at 20-50 and 50-90, cutting 50-90 first leaves 20-50 right; the other order would move the
    // second to 20-60 and the erase would hit the wrong text.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (std::find(unread.begin(), unread.end(), child->name) != unread.end()) {
            text.erase(child->begin, child->end - child->begin);
            cut = true;
        }
    }
    if (cut) {
        text.shrink_to_fit(); // the room of what was cut goes
    }
}

} // namespace

TAVPLMCSAServerSession::TAVPLMCSAServerSession(TAVIPLMCSAClientContext_var context,
                                               CancelCheck cancelled)
    : m_context(std::move(context)), m_cancelled(std::move(cancelled)) {}

// The call's own positive value wins, then the context's, then the default. The result is at least
// 1: a call with 0 and a context with 0 give 1 second.
int TAVPLMCSAServerSession::RequestTimeout(int timeoutSeconds) const {
    if (timeoutSeconds > 0) {
        return timeoutSeconds;
    }
    return m_context ? std::max(1, m_context->GetRequestTimeoutSeconds()) : kDefaultTimeoutSeconds;
}

HRESULT TAVPLMCSAServerSession::ParseEnvelope(const std::string& text, KORIDOMDocument& envelope,
                                              KORUnicodeString& cause) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    // The root is looked at only after a successful parse. The caller's envelope is assigned only
    // when all three checks pass, so on failure it keeps what it held.
    if (FAILED(builder.Parse(text, document)) ||
        document.GetDocumentElement().GetTagName() != "response" ||
        !document.GetDocumentElement().HasAttribute("state")) {
        cause = "the platform's answer is not a response envelope";
        return E_PLMCSA_BADANSWER;
    }
    envelope = document;
    return S_OK;
}

// Success means that an answer arrived, whatever its HTTP status; judging the status is left to
// ReadEnvelope or, for a GET, to the caller.
HRESULT TAVPLMCSAServerSession::Exchange(TAVPLMCSATransportRequest request,
                                         TAVPLMCSAServerCallResult& result) const {
    const auto transport = TAVPLMCSATransport::Current();
    if (!transport) {
        result.cause = "no connection to the platform is configured";
        return result.code = E_FAIL;
    }
    // Asked before anything is sent, so answerLost rightly stays false here.
    if (IsCancelled()) {
        result.cause = "the operation was cancelled";
        return result.code = E_PLMCSA_CANCELLED;
    }
    const int connect =
        m_context ? m_context->GetConnectTimeoutSeconds() : kDefaultConnectTimeoutSeconds;
    // Connecting may not take longer than the whole exchange: a connect limit of 10 with a request
    // limit of 3 gives 3, and a limit of 0 becomes 1.
    request.connectTimeoutSeconds = std::max(1, std::min(connect, request.timeoutSeconds));
    if (m_cancelled) {
        request.cancelled = m_cancelled;
    }
    TAVPLMCSATransportAnswer answer;
    const HRESULT hr = transport->Send(request, answer);
    // Taken over before the code is checked, so a failed exchange still shows whatever the
    // transport filled in.
    result.status = answer.status;
    result.body = std::move(answer.body);
    result.headers = std::move(answer.headers);
    if (FAILED(hr)) {
        result.cause = answer.errorText.IsEmpty()
                           ? KORUnicodeString("the platform cannot be reached")
                           : answer.errorText;
        // Whether the server got the request and did its work is not known.
        result.answerLost = hr != E_PLMCSA_CANCELLED && hr != E_INVALIDARG;
        return result.code = hr;
    }
    // Runs for each answer that arrived, GETs and HTTP errors included, so the context holds the
    // newest ticket before a command is repeated.
    CaptureCASTicket(result);
    return result.code = S_OK;
}

void TAVPLMCSAServerSession::CaptureCASTicket(const TAVPLMCSAServerCallResult& result) const {
    if (!m_context) {
        return;
    }
    for (const auto& [name, value] : result.headers) {
        // Header names are compared ignoring case; rfind from position 0 tests whether the value
        // starts with the cookie's name. Of several such cookies the last one counts.
        if (!KORUnicodeString(name).EqualsIgnoreCase("Set-Cookie") ||
            value.rfind("CASTGC=", 0) != 0) {
            continue;
        }
        // Keeps name and value without the attributes: "CASTGC=abc; Path=/" becomes "CASTGC=abc".
        // Without a semicolon the whole value is taken.
        const std::string cookie = value.substr(0, value.find(';'));
        const KORUnicodeString lower = KORUnicodeString(value).ToLower();
        // A server deletes a cookie by sending it empty or with a zero age. The ticket is then
        // cleared, which also stops SendCall from trying a new log-in with it.
        const bool expired = cookie == "CASTGC=" || lower.Contains("max-age=0");
        m_context->SetCASTicket(expired ? KORUnicodeString() : KORUnicodeString(cookie));
    }
}

TAVPLMCSAServerCallResult TAVPLMCSAServerSession::Send(const TAVPLMCSAServerCall& call) const {
    // The caller keeps this call and may send it again, so no body is offered for release.
    return SendCall(call, nullptr);
}

TAVPLMCSAServerCallResult TAVPLMCSAServerSession::Send(TAVPLMCSAServerCall&& call) const {
    // The body is given up by the caller: SendCall may free it once a job has started. The pointer
    // leads into call itself, so call.body is then empty too.
    return SendCall(call, &call.body);
}

TAVPLMCSAServerCallResult TAVPLMCSAServerSession::SendCall(const TAVPLMCSAServerCall& call,
                                                           KORUnicodeString* sent) const {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAServerSession::Send");
    if (call.method == TAVPLMCSAServerCall::Method::Get) {
        TAVPLMCSAServerCallResult result;
        if (call.url.IsEmpty()) {
            result.cause = "no URL to ask";
            result.code = E_INVALIDARG;
            return result;
        }
        TAVPLMCSATransportRequest request;
        request.method = "GET";
        request.url = call.url;
        request.headers = call.headers;
        request.timeoutSeconds = RequestTimeout(call.timeoutSeconds);
        // The answer is not read as an envelope: an HTTP 404 that the transport delivers gives
        // S_OK with status 404 and its body.
        Exchange(std::move(request), result);
        step.Return(result.code);
        return result;
    }
    if (!m_context) {
        return Failure(step.Return(E_INVALIDARG), "no client context");
    }
    TAVPLMCSAServerCallResult result = PostCommand(call);
    // A log-in command refused with 401 is not answered by another log-in, and without a ticket
    // there is nothing to log in with; in both cases the 401 result stands.
    if (result.code == E_PLMCSA_SESSION && call.command != kLoginCommand &&
        !m_context->GetCASTicket().IsEmpty()) {
        // The session ended on the server: log in again by single sign-on, once, and repeat
        // the command. A second 401 is the command's failure.
        const TAVPLMCSAServerCallResult login = ReLoginBySingleSignOn();
        if (login.Succeeded()) {
            // The repeat needs the body once more, which is why it has not been released up to
            // here.
            result = PostCommand(call);
        } else {
            step.Trace(" Failed to log in again: %s", login.cause.c_str());
        }
    }
    // Comes after the repeat, so a job started by the second attempt is followed as well.
    if (result.Succeeded() && call.followJob && result.GetState() == TAVPLMCSA_STATE_INTERMEDIATE) {
        const KORUnicodeString jobId = result.envelope.GetDocumentElement().GetAttribute("jobid");
        if (jobId.IsEmpty()) {
            result.code = E_PLMCSA_BADANSWER;
            result.cause = "the platform answered a running job without its identifier";
        } else {
            if (sent) {
                // The server has accepted the command and polling sends only the job's identifier,
                // so a large body need not stay in memory for the length of the job. Any earlier
                // release would empty the repeat after a log-in.
                sent->Release();
            }
            // The call's timeout limits each status request; the job as a whole is limited by the
            // context's job timeout. A 401 during polling is returned as it is, without a new
            // log-in.
            result = PollJobReading(jobId, call.timeoutSeconds, call.unreadOnSuccess);
        }
    }
    if (!result.Succeeded()) {
        step.Trace(" Failed: %s: %s", call.command.c_str(), result.cause.c_str());
    }
    step.Return(result.code);
    return result;
}

TAVPLMCSAServerCallResult
TAVPLMCSAServerSession::PostCommand(const TAVPLMCSAServerCall& call) const {
    const KORUnicodeString base = m_context->GetURL();
    if (base.IsEmpty()) {
        return Failure(E_INVALIDARG, "no server URL is set");
    }
    TAVPLMCSATransportRequest request;
    request.method = "POST";
    request.url = base + "/plmcsa/command/" + TAVPLMCSAClientUtils::EncodeString(call.command);
    request.timeoutSeconds = RequestTimeout(call.timeoutSeconds);
    // Two more than the parameters: the body and its format.
    request.parts.reserve(call.parameters.size() + 2);
    for (const auto& [name, value] : call.parameters) {
        request.parts.push_back({name, value});
    }
    // The body is sent from the call, which outlives the exchange: never copied.
    TAVPLMCSAFormPart body("__body", KORUnicodeString());
    body.borrowedValue = &call.body;
    // A plain pointer, valid because the call holds the shared source until Exchange returns. Null
    // means the text in call.body is sent.
    body.source = call.bodySource.get();
    body.contentType = ContentTypeOf(call.bodyFormat);
    // The "FileName" parameter also names the body part; without it the name is empty.
    body.fileName = call.GetParameter("FileName");
    request.parts.push_back(std::move(body));
    request.parts.push_back({"__bodyformat", call.bodyFormat});

    TAVPLMCSAServerCallResult result;
    // After a failed exchange the transport's code and cause stay, since there is no answer to
    // read.
    if (SUCCEEDED(Exchange(std::move(request), result))) {
        ReadEnvelope(result, call.unreadOnSuccess);
    }
    return result;
}

TAVPLMCSAServerCallResult TAVPLMCSAServerSession::PollJob(const KORUnicodeString& jobId,
                                                          int timeoutSeconds) const {
    // An empty list leaves nothing out: the final answer is read whole.
    return PollJobReading(jobId, timeoutSeconds, {});
}

TAVPLMCSAServerCallResult
TAVPLMCSAServerSession::PollJobReading(const KORUnicodeString& jobId, int timeoutSeconds,
                                       const std::vector<std::string>& unread) const {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAServerSession::PollJob");
    if (!m_context || jobId.IsEmpty()) {
        return Failure(step.Return(E_INVALIDARG), "no job to ask for");
    }
    using Clock = std::chrono::steady_clock;
    const int limit = std::max(1, m_context->GetJobTimeoutSeconds());
    // The steady clock does not follow changes of the system time, so setting the clock neither
    // shortens nor stretches the deadline.
    const auto deadline = Clock::now() + std::chrono::seconds(limit);
    const int requestTimeout = RequestTimeout(timeoutSeconds);
    // The first poll comes soon, since a short job is often over by then (a one-file
    // check-in has two jobs); the waits then double, so a long job is asked once a second.
    auto wait = std::chrono::milliseconds(5);
    for (;;) {
        // Wait in short slices so a cancellation ends the poll quickly.
        const auto until = std::min(deadline, Clock::now() + wait);
        while (Clock::now() < until) {
            if (IsCancelled()) {
                TAVPLMCSAServerCallResult cancelled =
                    Failure(E_PLMCSA_CANCELLED, "the operation was cancelled");
                cancelled.jobId = jobId;
                return cancelled;
            }
            // A slice is at most 20 ms. If the end has passed since the loop's test, the
            // difference is negative and sleep_for returns at once.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
        }
        // Tested after the wait and before the next question. The job may still finish on the
        // server, hence answerLost, and the identifier lets the caller ask again later.
        if (Clock::now() >= deadline) {
            TAVPLMCSAServerCallResult late =
                Failure(E_PLMCSA_TIMEOUT, "the server job did not finish within " +
                                              KORUnicodeString::FromInt64(limit) + " seconds");
            late.jobId = jobId;
            late.answerLost = true;
            return late;
        }
        // The waits run 5, 10, 20, 40, 80, 160, 320, 640 and then 1000 ms, where doubling would
        // give 1280.
        wait = std::min(wait * 2, std::chrono::milliseconds(1000));

        // One poll may not outlast the job's deadline.
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now());
        TAVPLMCSAServerCallResult result = AskJobStatusReading(
            jobId, std::max(1, std::min(requestTimeout, static_cast<int>(left.count()))), unread);
        // Only a running job goes round again. A failed status request ends the poll without
        // another try, and its result carries the job's identifier.
        if (!result.Succeeded() || result.GetState() != TAVPLMCSA_STATE_INTERMEDIATE) {
            step.Return(result.code);
            return result;
        }
    }
}

TAVPLMCSAServerCallResult TAVPLMCSAServerSession::AskJobStatus(const KORUnicodeString& jobId,
                                                               int timeoutSeconds) const {
    // One question, answered whole: a job still running comes back as a success with the
    // intermediate state.
    return AskJobStatusReading(jobId, timeoutSeconds, {});
}

TAVPLMCSAServerCallResult
TAVPLMCSAServerSession::AskJobStatusReading(const KORUnicodeString& jobId, int timeoutSeconds,
                                            const std::vector<std::string>& unread) const {
    if (!m_context || jobId.IsEmpty()) {
        return Failure(E_INVALIDARG, "no job to ask for");
    }
    TAVPLMCSATransportRequest request;
    request.method = "POST";
    request.url =
        m_context->GetURL() + "/plmcsa/status/" + TAVPLMCSAClientUtils::EncodeString(jobId);
    request.timeoutSeconds = RequestTimeout(timeoutSeconds);
    TAVPLMCSAServerCallResult result;
    // Set before the exchange, so a failed one still tells which job was asked for.
    result.jobId = jobId;
    if (SUCCEEDED(Exchange(std::move(request), result))) {
        ReadEnvelope(result, unread);
    }
    return result;
}

void TAVPLMCSAServerSession::ReadEnvelope(TAVPLMCSAServerCallResult& result,
                                          const std::vector<std::string>& unread) {
    // Kept apart from other HTTP errors: SendCall logs in again on this code alone.
    if (result.status == 401) {
        result.cause = "the platform session has ended (HTTP 401)";
        result.code = E_PLMCSA_SESSION;
    } else if (result.status >= 400 || result.status < 100) {
        result.cause = "the platform answered HTTP " + KORUnicodeString::FromInt64(result.status);
        result.code = E_FAIL;
    } else {
        // Must come before the parse, which takes the text; the children left out are then never
        // built.
        LeaveOutUnread(result.body, unread);
        // Read where it arrived: the envelope takes the text as its own, no copy.
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document;
        // The same three checks as in ParseEnvelope, but the text is handed over. A state that
        // reports a server failure still passes: the call succeeded, and the caller reads the
        // state.
        if (FAILED(builder.ParseTaking(result.body, document)) ||
            document.GetDocumentElement().GetTagName() != "response" ||
            !document.GetDocumentElement().HasAttribute("state")) {
            result.cause = "the platform's answer is not a response envelope";
            result.code = E_PLMCSA_BADANSWER;
        } else {
            result.envelope = document;
            result.code = S_OK;
        }
    }
}

// The context and the transport each forget their own part; the transport is told even when there
// is no context.
void TAVPLMCSAServerSession::ForgetSession() const {
    if (m_context) {
        m_context->ForgetSession();
    }
    if (const auto transport = TAVPLMCSATransport::Current()) {
        transport->ForgetSession();
    }
}

TAVPLMCSAServerCallResult TAVPLMCSAServerSession::ReLoginBySingleSignOn() const {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAServerSession::ReLoginBySingleSignOn");
    if (!m_context || m_context->GetCASTicket().IsEmpty()) {
        return Failure(step.Return(E_PLMCSA_SESSION), "no single-sign-on ticket");
    }
    TAVPLMCSAServerCall login = TAVPLMCSAServerCall::Command(kLoginCommand);
    login.SetParameter("SSOLogin", "true");
    login.SetParameter("IsCreateContext", "true");
    login.SetParameter("Command", kLoginCommand);
    login.body = "<request cname=\"loginEx\"/>";
    login.bodyFormat = "XML";
    login.followJob = false;
    // Posted directly, not through SendCall: a 401 comes back as this log-in's failure and cannot
    // start another one.
    TAVPLMCSAServerCallResult result = PostCommand(login);
    // PostCommand accepts any envelope with a state, but a log-in counts only when its state is
    // the successful one. A refusal becomes a session error, so SendCall does not repeat the
    // command.
    if (result.Succeeded() && result.GetState() != TAVPLMCSA_STATE_SUCCESSFUL) {
        result.cause = "the platform refused the single-sign-on log-in";
        result.code = E_PLMCSA_SESSION;
    }
    step.Return(result.code);
    return result;
}
