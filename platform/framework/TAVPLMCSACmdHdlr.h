// The handler base. It sends the handler's server command (POST {URL}/plmcsa/command/{name},
// parameters and body as multipart parts), reads the answer envelope, polls server jobs with
// growing waits up to a deadline, and publishes responses. Every operation checks that the
// objects it needs were handed to it and returns E_INVALIDARG when one is missing.
#pragma once

#include "core/KORDictionary.h"
#include "framework/TAVIPLMCSACmdHdlr.h"
#include "framework/TAVIPLMCSATransport.h"
#include "framework/TAVPLMCSAServerSession.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <atomic>
#include <functional>

class TAVPLMCSAClientTraceStep;

class TAVPLMCSACmdHdlr : public TAVIPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVPLMCSACmdHdlr)
public:
    TAVPLMCSACmdHdlr() = default;

    HRESULT SetCommandName(const KORUnicodeString& name) override;
    HRESULT SetClientContext(const TAVIPLMCSAClientContext_var& context) override;
    HRESULT SetRequestObject(const TAVPLMCSARequest_var& request) override;
    HRESULT SetResponseObject(const TAVPLMCSAResponse_var& response) override;
    HRESULT SetFCSSharedMemoryObject(const TAVPLMCSASharedMemory_var& shm) override;
    HRESULT SetMCSSharedMemoryObject(const TAVPLMCSASharedMemory_var& shm) override;
    HRESULT InitServerRequest() override;
    HRESULT ExecuteCommand() override;
    HRESULT ExecuteAsynchronousCommand() override;
    HRESULT PrepareServerRequest() override;
    HRESULT ProcessServerResponse() override;
    HRESULT SendFailureResponseForSecondaryMode() override;
    HRESULT GetCommandStatus(const KORUnicodeString& jobId, KORUnicodeString& status,
                             KORUnicodeString& format) override;
    HRESULT GetValidatedShmValue(KORUnicodeString& value) override;

    // Sends the internal command name with the current parameters and body; polls a job to
    // its end. The envelope is returned; the response object is not touched.
    HRESULT ExecuteInternalCommand(KORIDOMDocument& answer, const KORUnicodeString& contextText);
    // The command data (JSON text) of an internal command's answer.
    HRESULT ProcessInternalServerResponse(const KORIDOMDocument& answer, KORUnicodeString& json,
                                          const KORUnicodeString& contextText);
    HRESULT SendGetRequestToServer(const KORUnicodeString& url, KORUnicodeString& body);
    // The CAS transient information of a service, from the authentication service at baseUrl
    // (GET {baseUrl}/cas/transient?service=..., with the single-sign-on ticket). The text is
    // a credential: it is never traced. The short form takes the registry URL, else the
    // Concourse URL, as the base.
    HRESULT GetCASTransientInfo(const KORUnicodeString& serviceUrl, const KORUnicodeString& baseUrl,
                                KORUnicodeString& info);
    HRESULT GetCASTransientInfo(const KORUnicodeString& serviceUrl, KORUnicodeString& info);
    // The re-authentication URL ("xzyk_reauth_url") of a transient information text.
    HRESULT GetReAuthURL(const KORUnicodeString& transientInfo, KORUnicodeString& url);
    // True (S_OK) when GET {url}/plmcsa/alive answers 200 within a short timeout.
    HRESULT CheckServerConnection(const KORUnicodeString& url);
    // For the PLM server: alive, and the session valid (GET {url}/plmcsa/session), logging in
    // again by single sign-on once when it is not. For another service URL: it answers.
    HRESULT CheckServerConnectionAndPerformLogin(const KORUnicodeString& url);
    // Logs in again with the single-sign-on ticket (once per call); S_OK when the server
    // accepted it.
    HRESULT ReLoginBySingleSignOn(KORUnicodeString& errorText);
    // When the desktop DO service runs, the response is also written as
    // "DO_<command>_Response.xml" beside the request file for it to pick up.
    HRESULT PrepareDoServiceResponse();
    // Negative once the operation was cancelled.
    HRESULT CancelOperation() const;
    void RequestCancel() { m_cancelled = true; }
    // Cancels every running operation of the process (the connector's cancel request).
    static void CancelAll(bool on);

    // Response content built by the handler itself.
    HRESULT CreateSuccessResponseContent(bool publish, const KORUnicodeString& message);
    HRESULT CreateFailureResponseContent(const KORUnicodeString& message,
                                         const KORUnicodeString& code, bool publish);
    HRESULT AddTagToResponseContent(const KORUnicodeString& tag, KORIDOMElement& element,
                                    const KORUnicodeString& parentTag, const KORUnicodeString& type,
                                    const KORUnicodeString& value);
    HRESULT AddAttribToResponseContent(const KORUnicodeString& tag,
                                       const KORUnicodeString& attribute,
                                       const KORUnicodeString& value);
    // Publishes the content built above (response text and Response.xml) and returns the text.
    HRESULT WriteResponseContent(KORUnicodeString& text);
    KORIDOMDocument GetResponseContent() const { return m_responseContent; }

    // Fields handlers use.
    const KORUnicodeString& GetCommandName() const { return m_commandName; }
    const KORUnicodeString& GetServerCommandName() const { return m_serverCommandName; }
    void SetServerCommandName(const KORUnicodeString& name) { m_serverCommandName = name; }
    const KORUnicodeString& GetInternalCommandName() const { return m_internalCommandName; }
    void SetInternalCommandName(const KORUnicodeString& name) { m_internalCommandName = name; }
    KORStringDictionary& GetRequestParameters() { return m_requestParameters; }
    void AddRequestParameter(const KORUnicodeString& name, const KORUnicodeString& value) {
        m_requestParameters.Insert(name, value);
    }
    // An explicit body replaces the request document at send time.
    void SetRequestBody(KORUnicodeString body, const KORUnicodeString& format);
    void ClearRequestBody();
    const KORUnicodeString& GetRequestBodyFormat() const { return m_requestBodyFormat; }
    const KORUnicodeString& GetTransactionUID() const { return m_transactionUID; }
    void SetTransactionUID(const KORUnicodeString& uid) { m_transactionUID = uid; }
    TAVIPLMCSAClientContext_var GetClientContext() const { return m_clientContext; }
    TAVPLMCSARequest_var GetRequestObject() const { return m_request; }
    TAVPLMCSAResponse_var GetResponseObject() const { return m_response; }
    TAVPLMCSASharedMemory_var GetFCSSharedMemoryObject() const { return m_fcsShm; }
    TAVPLMCSASharedMemory_var GetMCSSharedMemoryObject() const { return m_mcsShm; }
    KORIXMLDOMDocumentBuilder& GetDocumentBuilder() { return m_builder; }
    // Overall seconds for this handler's server requests (0: the client context's setting).
    void SetRequestTimeoutSeconds(int seconds) { m_requestTimeoutSeconds = seconds; }

    // Reads an answer envelope; a text that is no envelope fails with a reason.
    static HRESULT ParseEnvelope(const std::string& text, KORIDOMDocument& envelope,
                                 KORUnicodeString& errorText);

    // The session through which this handler reaches the platform: its client context, and
    // its cancellation (CancelOperation) as the cancel check.
    TAVPLMCSAServerSession GetServerSession() const;
    // The call of a server command with this handler's parameters (in order), its body (the
    // explicit body, else the request document as it is now) and its request timeout.
    TAVPLMCSAServerCall MakeServerCall(const KORUnicodeString& name) const;
    // Sends one call through the handler's session.
    TAVPLMCSAServerCallResult Call(const TAVPLMCSAServerCall& call) const;
    // A further source of cancellation (the owner of a thread that runs this handler).
    void SetCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }

protected:
    // Sends one command and reads its envelope, polling a job to its end.
    HRESULT SendServerCommand(const KORUnicodeString& name, KORIDOMDocument& envelope,
                              KORUnicodeString& errorText);
    HRESULT PollJob(const KORUnicodeString& jobId, KORIDOMDocument& envelope,
                    KORUnicodeString& errorText);
    // Sends the call, leaves its answer in the response (ProcessServerResponse sees it) and
    // publishes it; a failed call publishes the failure with its cause.
    HRESULT RunServerCall(const TAVPLMCSAServerCall& call);
    // The same for a call made for this one send: its body goes before a job it started is
    // polled.
    HRESULT RunServerCall(TAVPLMCSAServerCall&& call);
    // The same without publishing a successful answer (it is in envelope): for a handler whose
    // answer comes at the end of the work the server's answer starts. A failed call, or a
    // failure of ProcessServerResponse, is published as RunServerCall publishes it.
    HRESULT ExchangeServerCall(const TAVPLMCSAServerCall& call, KORIDOMDocument& envelope);
    // The same for a call made for this one send: its body goes before a job it started is
    // polled.
    HRESULT ExchangeServerCall(TAVPLMCSAServerCall&& call, KORIDOMDocument& envelope);
    HRESULT Get(const KORUnicodeString& url,
                const std::vector<std::pair<std::string, std::string>>& headers, int timeoutSeconds,
                TAVPLMCSAServerCallResult& answer);
    // A failure response for the integration, published at once.
    HRESULT PublishFailure(const KORUnicodeString& message, HRESULT result);
    HRESULT CheckObjects() const;

    KORUnicodeString m_commandName;
    KORUnicodeString m_serverCommandName;
    KORUnicodeString m_internalCommandName;
    KORStringDictionary m_requestParameters;
    KORUnicodeString m_requestBody;
    KORUnicodeString m_requestBodyFormat = "XML";
    bool m_explicitBody = false;
    KORUnicodeString m_transactionUID;
    KORIXMLDOMDocumentBuilder m_builder;
    TAVIPLMCSAClientContext_var m_clientContext;
    TAVPLMCSARequest_var m_request;
    TAVPLMCSAResponse_var m_response;
    TAVPLMCSASharedMemory_var m_fcsShm;
    TAVPLMCSASharedMemory_var m_mcsShm;
    KORIDOMDocument m_responseContent;
    std::atomic<bool> m_cancelled{false};
    std::function<bool()> m_cancelCheck;
    int m_requestTimeoutSeconds = 0;

private:
    // Sends the call and leaves its answer in the response; failures are published.
    HRESULT ProcessCallResult(const TAVPLMCSAServerCall& call,
                              const TAVPLMCSAServerCallResult& result,
                              const TAVPLMCSAClientTraceStep& step, KORIDOMDocument& envelope);
    HRESULT PublishEnvelope(HRESULT hr, const KORIDOMDocument& envelope,
                            const TAVPLMCSAClientTraceStep& step);
    HRESULT SendAndProcess(const TAVPLMCSAServerCall& call, const TAVPLMCSAClientTraceStep& step,
                           KORIDOMDocument& envelope);
};

using TAVPLMCSACmdHdlr_var = KORVar<TAVPLMCSACmdHdlr>;
