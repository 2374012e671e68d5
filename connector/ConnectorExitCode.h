// The exit status of run, send and session, the same for every command:
//   0  the response's result is "success", or "request" (a warning that asks the user)
//   1  the response's result is "failure" (whoever failed: the connector, a file, the server),
//      or the response names no result
//   2  a usage or start-up problem: bad flags or settings, plug-in missing, no serve, a stale
//      or unsafe port file
//   3  send gave up on a serve that answered nothing, not even its progress, for
//      --send-timeout seconds: whether the command ran is not known
//   130 send stopped waiting after a second Ctrl-C
#pragma once

#include "core/KORResult.h"

#include <string>

class ConnectorExitCode {
public:
    static constexpr int Success = 0;
    static constexpr int Failure = 1;
    static constexpr int Usage = 2;
    static constexpr int NoAnswer = 3;
    static constexpr int Interrupted = 130;

    // The status for a response text; problem receives the response's error text (or why the
    // response names no result) when the status is Failure.
    static int ForResponse(const std::string& responseText, HRESULT result, std::string& problem);
};
