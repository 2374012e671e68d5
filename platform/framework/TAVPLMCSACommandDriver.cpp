/*
 * Turns a request given as a file, as text or as a parsed document into one run of a command, and
 * returns the response text and path with the result. The three public entries differ in how they
 * fill the request and choose the response folder; they meet in Run, which finds the handler,
 * hands it its objects and calls it in a fixed order. Failures outside the handler go through
 * Fail. The two shared-memory objects belong to the driver and go to each handler, so one command
 * can read the progress text another wrote.
 */
#include "framework/TAVPLMCSACommandDriver.h"

#include "core/TAVPLMCSAClientTraceStep.h"
#include "framework/TAVPLMCSACmdHdlr.h"
#include "fs/TAVPLMCSAPath.h"

#include <cstdio>

TAVPLMCSA_TRACE_CHANNELS()

TAVPLMCSACommandDriver::TAVPLMCSACommandDriver(TAVIPLMCSARegistry_var registry,
                                               TAVIPLMCSAClientContext_var context)
    : m_registry(std::move(registry)), m_context(std::move(context)),
      m_fcsShm(new TAVPLMCSASharedMemory()), m_mcsShm(new TAVPLMCSASharedMemory()) {}

// Needs neither a client context nor a created handler, so it also serves failures that come
// before those exist. A plain base handler, given just the command name and the response, writes
// the content.
TAVPLMCSACommandResult TAVPLMCSACommandDriver::Fail(const KORUnicodeString& command,
                                                    TAVPLMCSAResponse_var response,
                                                    const KORUnicodeString& problem,
                                                    HRESULT result) {
    TAVPLMCSACommandResult out;
    out.result = result;
    out.problem = problem;
    // The failure response, built the way the handler base builds its own.
    TAVPLMCSACmdHdlr_var writer(new TAVPLMCSACmdHdlr());
    writer->SetCommandName(command);
    writer->SetResponseObject(response);
    char code[16];
    // The cast gives %X the unsigned value it expects. The text is "0x", eight digits and the
    // terminator, 11 characters in all, so it fits the buffer; E_INVALIDARG becomes "0x80070057".
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    writer->CreateFailureResponseContent(problem, KORUnicodeString(code), true);
    out.responseText = response->TakeResponseText();
    out.responsePath = response->GetXMLFilePath();
    return out;
}

TAVPLMCSACommandResult TAVPLMCSACommandDriver::RunFile(const KORUnicodeString& command,
                                                       const KORUnicodeString& requestPath) {
    TAVPLMCSAResponse_var response(new TAVPLMCSAResponse());
    KORUnicodeString folder = TAVPLMCSAPath::GetDirectory(requestPath);
    // Set before the load, so that a request that cannot be read still has a folder for its
    // failure response. An empty directory part becomes "." here, while RunText and RunDocument
    // pass an empty folder on as it is.
    response->SetRequestFolder(folder.IsEmpty() ? KORUnicodeString(".") : folder);
    TAVPLMCSARequest_var request(new TAVPLMCSARequest());
    KORUnicodeString problem;
    const HRESULT hr = request->LoadFile(requestPath, problem);
    if (FAILED(hr)) {
        return Fail(command, response, problem, hr);
    }
    return Run(command, request, response);
}

TAVPLMCSACommandResult TAVPLMCSACommandDriver::RunText(const KORUnicodeString& command,
                                                       const KORUnicodeString& text,
                                                       const KORUnicodeString& folder) {
    TAVPLMCSAResponse_var response(new TAVPLMCSAResponse());
    response->SetRequestFolder(folder);
    TAVPLMCSARequest_var request(new TAVPLMCSARequest());
    KORUnicodeString problem;
    // Text of nothing but blanks is turned away here, so the caller gets this plain reason instead
    // of a parser message.
    if (text.Trim().IsEmpty()) {
        return Fail(command, response, "the request is empty", E_INVALIDARG);
    }
    const HRESULT hr = request->LoadText(text, problem);
    if (FAILED(hr)) {
        return Fail(command, response, problem, hr);
    }
    // Text has no file of its own, so the request gets a path inside the folder; nothing is
    // written there at this point. Without a folder the path stays unset.
    if (!folder.IsEmpty()) {
        request->SetXMLFilePath(TAVPLMCSAPath::Join(folder, "Request.xml"));
    }
    return Run(command, request, response);
}

TAVPLMCSACommandResult TAVPLMCSACommandDriver::RunDocument(const KORUnicodeString& command,
                                                           const KORIDOMDocument& document,
                                                           const KORUnicodeString& folder) {
    TAVPLMCSAResponse_var response(new TAVPLMCSAResponse());
    response->SetRequestFolder(folder);
    TAVPLMCSARequest_var request(new TAVPLMCSARequest());
    request->SetDocument(document);
    if (!folder.IsEmpty()) {
        request->SetXMLFilePath(TAVPLMCSAPath::Join(folder, "Request.xml"));
    }
    return Run(command, request, response);
}

TAVPLMCSACommandResult TAVPLMCSACommandDriver::Run(const KORUnicodeString& command,
                                                   TAVPLMCSARequest_var request,
                                                   TAVPLMCSAResponse_var response) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSACommandDriver::Run");
    if (!m_registry || !m_context) {
        return Fail(command, response, "the connector has no registry or client context",
                    step.Return(E_INVALIDARG));
    }
    KORUnicodeString className;
    HRESULT hr = m_registry->GetHandlerClassName(command, className);
    // A lookup can also succeed with an empty class name. That case gets E_INVALIDARG, because
    // passing hr on would report success for a command that never ran.
    if (FAILED(hr) || className.IsEmpty()) {
        return Fail(command, response, "unknown command \"" + command + "\"",
                    step.Return(FAILED(hr) ? hr : E_INVALIDARG));
    }
    TAVIPLMCSACmdHdlr_var handler;
    hr = KORComponentRuntime::CreateInstance(className, handler);
    if (FAILED(hr) || !handler) {
        return Fail(command, response,
                    "the command \"" + command + "\" is not available (no handler " + className +
                        ")",
                    step.Return(FAILED(hr) ? hr : E_NOINTERFACE));
    }
    step.Trace(" %s -> %s", command.c_str(), className.c_str());
    // "progressstatus" reads this same text, so clearing it first would wipe out the answer it is
    // about to give. "ping" leaves the text alone too.
    if (command != "progressstatus" && command != "ping") {
        m_fcsShm->Write(std::string()); // no progress of an earlier command shows
    }
    // The objects must be in place before InitServerRequest, since handlers check for the ones
    // they need and return E_INVALIDARG when one is missing.
    handler->SetCommandName(command);
    handler->SetClientContext(m_context);
    handler->SetRequestObject(request);
    handler->SetResponseObject(response);
    handler->SetFCSSharedMemoryObject(m_fcsShm);
    handler->SetMCSSharedMemoryObject(m_mcsShm);

    hr = handler->InitServerRequest();
    // When InitServerRequest fails, neither branch runs and its result goes straight to the check
    // for a published response below.
    if (SUCCEEDED(hr) && request->IsAsynchronous()) {
        hr = handler->ExecuteAsynchronousCommand();
        if (SUCCEEDED(hr)) {
            // Both phases share one response object, so the acknowledgement is kept aside before
            // ExecuteCommand puts the final answer in its place. The phases run one after the
            // other in this call, which returns after the command has finished.
            const KORIDOMDocument acknowledgement = response->GetDocument();
            hr = handler->ExecuteCommand();
            // The final answer waits in the client context; the integration keeps the
            // acknowledgement, as text and as Response.xml.
            m_context->SetFinalAsynchronousResponse(response->TakeResponseText());
            // This must follow TakeResponseText above, or the acknowledgement would replace the
            // final answer before it was stored. A failure to publish it counts only when the
            // command itself succeeded, so the earlier error is kept.
            const HRESULT ack = response->Publish(acknowledgement);
            if (SUCCEEDED(hr) && FAILED(ack)) {
                hr = ack;
            }
        }
    } else if (SUCCEEDED(hr)) {
        hr = handler->ExecuteCommand();
    }
    if (!response->IsPublished()) {
        // A handler that failed without writing a response: the integration still gets one.
        return Fail(command, response,
                    FAILED(hr)
                        ? KORUnicodeString("the command \"" + command + "\" failed")
                        : KORUnicodeString("the command \"" + command + "\" wrote no response"),
                    step.Return(FAILED(hr) ? hr : E_FAIL));
    }
    TAVPLMCSACommandResult out;
    out.result = step.Return(hr);
    // The published text itself, not a copy: the command is over, nothing reads it again.
    out.responseText = response->TakeResponseText();
    out.responsePath = response->GetXMLFilePath();
    // A handler that failed but published its own response ends up here: its text is returned
    // unchanged, and the reason is taken from the response.
    if (FAILED(hr)) {
        out.problem = response->GetErrorMessage();
    }
    return out;
}
