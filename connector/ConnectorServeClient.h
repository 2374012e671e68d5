// The client side of serve, for send and for a serve that checks whether another one runs.
// Every request goes straight to 127.0.0.1, never through a proxy, and the token goes only
// to a listener that has first proved it holds it (see ConnectorTokenProof).
#pragma once

#include "net/KORHttpClient.h"

#include <string>

class ConnectorServeClient {
public:
    enum class Proof { Proven, NoListener, NotProven };

    ConnectorServeClient(int port, std::string token);

    // Challenges the listener on the port; problem says what was found otherwise.
    Proof Prove(std::string& problem) const;
    // Runs a command and waits for its answer as long as the command runs: no overall or
    // low-speed limit here, the command's own deadlines bound it. stop is asked several
    // times a second; true ends the wait (E_PLMCSA_CANCELLED).
    HRESULT Command(const std::string& name, const std::string& body, const std::string& folder,
                    const KORHttpRequest::CancelCheck& stop, KORHttpResponse& response) const;
    // "progressstatus": true when the serve answered; text is its progress text (may be empty).
    bool Progress(std::string& text) const;
    // POST /cancel: the running command's waits and transfers end as cancelled.
    bool Cancel() const;

    std::string Url(const std::string& path) const;

private:
    KORHttpRequest Base(const std::string& method, const std::string& path, long timeoutMs) const;

    int m_port;
    std::string m_token;
};
