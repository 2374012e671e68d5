// What one TAVPLMCSAServerCall came to: the code, the answer and, on failure, the cause as a
// text fit for a failure response (never a secret, never a URL query).
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"
#include "xml/KORIDOMDocument.h"

#include <string>
#include <utility>
#include <vector>

struct TAVPLMCSAServerCallResult {
    bool Succeeded() const { return SUCCEEDED(code); }
    // The envelope's "state" attribute (empty without an envelope).
    KORUnicodeString GetState() const;

    HRESULT code = E_FAIL;
    // A command: the final answer envelope (after its job, when it ran as one). A server
    // failure inside a well-formed envelope is a success of the call.
    KORIDOMDocument envelope;
    // The HTTP status, body and header fields of the last exchange (a command's answer with
    // a status below 400 is read into the envelope where it arrived: its body is then empty).
    long status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    KORUnicodeString cause;
    // The job the command started, also when polling it failed, so its status can be asked
    // again.
    KORUnicodeString jobId;
    // The request may have reached the server and done its work, but its answer never came
    // (cut, timed out, a job past its deadline): the outcome is not known.
    bool answerLost = false;
};
