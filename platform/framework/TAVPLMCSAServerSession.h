// The one way to the platform. A session sends a TAVPLMCSAServerCall through the installed
// transport and returns one TAVPLMCSAServerCallResult:
// - a command is POST {URL}/plmcsa/command/{name}: one multipart part per parameter in order,
//   "__body" (Content-Type by body format, filename="..." when a "FileName" parameter is
//   given) and "__bodyformat"; a GET goes to its URL;
// - HTTP 401 on a command: the session logs in again by single sign-on with the client
//   context's CAS ticket, once, and repeats the command; a second 401 is the call's failure;
// - an answer in state "StateSuccessfulIntermediate" is a running job, polled with
//   POST {URL}/plmcsa/status/{jobid} after waits growing from 5 ms to 1 s, until its state is
//   final or the client context's job timeout has passed; no poll outlasts that deadline;
// - a single-sign-on ticket in any answer's Set-Cookie fields goes into the client context;
// - the cancel check is asked while a request runs and every 20 ms of a wait: once true, the
//   call ends with E_PLMCSA_CANCELLED.
// Failures are negative codes with the cause as text: no connection, a timeout, a cut answer,
// HTTP status >= 400, an answer that is no envelope, a running job without its identifier, a
// job past its deadline. A server failure inside a well-formed envelope is a success of the
// call; the caller reads the envelope's state.
// A session holds no state of its own beyond its client context and cancel check: it is cheap
// to make, and threads each make their own.
#pragma once

#include "framework/TAVIPLMCSAClientContext.h"
#include "framework/TAVIPLMCSATransport.h"
#include "framework/TAVPLMCSAServerCall.h"
#include "framework/TAVPLMCSAServerCallResult.h"

#include <functional>
#include <string>
#include <vector>

class TAVPLMCSAServerSession {
public:
    using CancelCheck = std::function<bool()>;

    TAVPLMCSAServerSession(TAVIPLMCSAClientContext_var context, CancelCheck cancelled = {});

    TAVPLMCSAServerCallResult Send(const TAVPLMCSAServerCall& call) const;
    // The same for a call made for this one send: its body goes once the platform has it,
    // before a job the command started is polled (a large body is not held while it runs).
    TAVPLMCSAServerCallResult Send(TAVPLMCSAServerCall&& call) const;
    // Polls a job to its end; each poll has the given overall seconds (0: the client
    // context's request timeout), cut to what is left of the job's deadline.
    TAVPLMCSAServerCallResult PollJob(const KORUnicodeString& jobId, int timeoutSeconds = 0) const;
    // One status request of a job, without waiting: its envelope, final or still running.
    TAVPLMCSAServerCallResult AskJobStatus(const KORUnicodeString& jobId,
                                           int timeoutSeconds = 0) const;
    // One single-sign-on log-in with the client context's CAS ticket.
    TAVPLMCSAServerCallResult ReLoginBySingleSignOn() const;

    // Ends the session on this side: the client context's session state and the transport's
    // cookies, whether or not the server heard of it.
    void ForgetSession() const;

    // Reads an answer envelope; a text that is no envelope fails with the cause.
    static HRESULT ParseEnvelope(const std::string& text, KORIDOMDocument& envelope,
                                 KORUnicodeString& cause);

private:
    bool IsCancelled() const { return m_cancelled && m_cancelled(); }
    // One HTTP exchange; status, body and headers into the result, the code of the transport
    // (any HTTP status is a success of the exchange).
    HRESULT Exchange(TAVPLMCSATransportRequest request, TAVPLMCSAServerCallResult& result) const;
    // The envelope of an exchange's answer: 401 is the session's end, any status >= 400 a
    // failure, else the body must be an envelope.
    // unread: the children of a successful answer's root left out (the call's unreadOnSuccess).
    static void ReadEnvelope(TAVPLMCSAServerCallResult& result,
                             const std::vector<std::string>& unread = {});
    TAVPLMCSAServerCallResult PollJobReading(const KORUnicodeString& jobId, int timeoutSeconds,
                                             const std::vector<std::string>& unread) const;
    TAVPLMCSAServerCallResult AskJobStatusReading(const KORUnicodeString& jobId, int timeoutSeconds,
                                                  const std::vector<std::string>& unread) const;
    TAVPLMCSAServerCallResult PostCommand(const TAVPLMCSAServerCall& call) const;
    // Send; sent (when given) is released once the command is answered, before any poll.
    TAVPLMCSAServerCallResult SendCall(const TAVPLMCSAServerCall& call,
                                       KORUnicodeString* sent) const;
    int RequestTimeout(int timeoutSeconds) const;
    void CaptureCASTicket(const TAVPLMCSAServerCallResult& result) const;

    TAVIPLMCSAClientContext_var m_context;
    CancelCheck m_cancelled;
};
