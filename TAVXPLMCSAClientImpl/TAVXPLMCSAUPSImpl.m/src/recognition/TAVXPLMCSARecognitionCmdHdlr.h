// The parent of the recognition commands that send their request to the platform: the
// request's objects recognised in the local repository data before the command is sent
// (so that the server sees what recognition wrote into them), then the command sent and its
// final state checked. Every failure ends in a published answer.
#pragma once

#include "frame/TAVXPLMCSAAdapterCmdHdlr.h"
#include "host/TAVXIPLMCSARecognitionHandler.h"

class TAVXPLMCSARecognitionCmdHdlr : public TAVXPLMCSAAdapterCmdHdlr {
protected:
    // Recognises the objects of the request's root (root receives it). Without a root, without
    // a recognition handler or with a failed recognition: a published failure and its code.
    HRESULT RecognizeRequest(TAVPLMCSAClientTraceStep& step, KORIDOMElement& root,
                             TAVXIPLMCSARecognitionHandler_var& handler);
    // Sends the server command through the base (which polls a job to its end and publishes
    // a failed call). A failed send is traced sendFailureText and its code returned; an
    // answer whose state is not successful (the answer is the response) is traced
    // stateFailureText followed by the state, and E_FAIL.
    HRESULT SendAndCheckState(TAVPLMCSAClientTraceStep& step, const char* sendFailureText,
                              const char* stateFailureText);
};
