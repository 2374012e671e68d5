// Drives one integration command the way the host does: look the name up in the registry,
// create the handler by class name, hand it the client context, request, response and
// shared-memory objects, run InitServerRequest, then ExecuteCommand (after
// ExecuteAsynchronousCommand for an asynchronous request). Every failure on the way ends in a
// published failure response naming the cause.
#pragma once

#include "framework/TAVIPLMCSACmdHdlr.h"
#include "framework/TAVIPLMCSARegistry.h"

struct TAVPLMCSACommandResult {
    HRESULT result = S_OK;
    KORUnicodeString responseText;
    KORUnicodeString responsePath;
    // A one-line reason when the command could not run at all.
    KORUnicodeString problem;
};

class TAVPLMCSACommandDriver {
public:
    TAVPLMCSACommandDriver(TAVIPLMCSARegistry_var registry, TAVIPLMCSAClientContext_var context);

    // Runs a command whose request is a file; Response.xml goes beside it.
    TAVPLMCSACommandResult RunFile(const KORUnicodeString& command,
                                   const KORUnicodeString& requestPath);
    // Runs a command whose request is text; folder (may be empty) receives Response.xml.
    TAVPLMCSACommandResult RunText(const KORUnicodeString& command, const KORUnicodeString& text,
                                   const KORUnicodeString& folder);
    // Runs a command whose request its caller has parsed already; folder as for RunText.
    TAVPLMCSACommandResult RunDocument(const KORUnicodeString& command,
                                       const KORIDOMDocument& document,
                                       const KORUnicodeString& folder);

    TAVPLMCSASharedMemory_var GetFCSSharedMemory() const { return m_fcsShm; }

private:
    TAVPLMCSACommandResult Run(const KORUnicodeString& command, TAVPLMCSARequest_var request,
                               TAVPLMCSAResponse_var response);
    TAVPLMCSACommandResult Fail(const KORUnicodeString& command, TAVPLMCSAResponse_var response,
                                const KORUnicodeString& problem, HRESULT result);

    TAVIPLMCSARegistry_var m_registry;
    TAVIPLMCSAClientContext_var m_context;
    TAVPLMCSASharedMemory_var m_fcsShm;
    TAVPLMCSASharedMemory_var m_mcsShm;
};
