// What the log-in and the security-context change take from the server's answer into the
// client context: the services information (also appended to the response as
// "services_info"), the configuration objects and the integrations without local repository
// data. Both handlers work through this one piece.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSASessionAnswer {
public:
    explicit TAVXPLMCSASessionAnswer(TAVPLMCSACmdHdlr& handler) : m_handler(handler) {}

    // What a successful session answer leads to: the services information, the configuration
    // objects, the hand-over to the DO service.
    HRESULT CompleteSession();
    // Fetches the services information, stores it in the client context and puts it into the
    // response under the first "info" element (replacing an earlier "services_info").
    HRESULT AddServiceInfo();
    // The configuration objects from the answer's "globalconfig" and "localconfig" elements,
    // and the command data's list of integrations without local repository data.
    HRESULT ProcessLoginExResponse();
    HRESULT parseCommandData(const KORUnicodeString& json);
    // When the desktop DO service runs, prepares its answer; the session is open either way,
    // so the result is then S_OK; otherwise the given result stands.
    HRESULT HandOverToDoService(HRESULT result);

private:
    TAVPLMCSACmdHdlr& m_handler;
};
