// plmcsa-connector serve: answers the integrations on 127.0.0.1.
//
//   GET  /hello            header X-PLMCSA-Nonce: 64 hex digits; no token needed
//                          answer 200, header X-PLMCSA-Proof: the nonce's proof (see
//                          ConnectorTokenProof), so a client can tell this serve from a
//                          stranger on a stale port before it sends the token
//   POST /command/{name}   body: the request XML
//                          header X-PLMCSA-Token: the token of the port file (required)
//                          header X-PLMCSA-Request-Folder: where Response.xml goes (optional)
//   answer 200: the response text; header X-PLMCSA-Result: the result code (0x........)
//   POST /cancel           cancels the running command's server waits and transfers
//
// A missing or wrong token is 401, a request above the size limit 413, a malformed request
// 400. Long commands run one at a time, in arrival order; "ping" and "progressstatus" are
// answered at once on their own connection's thread, whatever is running or queued.
#pragma once

#include "ConnectorHttpListener.h"
#include "ConnectorSettings.h"
#include "framework/TAVPLMCSACommandDriver.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class PluginHost;

class ConnectorServer {
public:
    // Runs one command: name, the request as the serve parsed it, request folder (may be
    // empty).
    using Runner = std::function<TAVPLMCSACommandResult(
        const std::string& command, const KORIDOMDocument& request, const std::string& folder)>;

    struct Options {
        ConnectorHttpListener::Limits limits;
        // Take SIGINT and SIGTERM to stop (the process's serve); off where the caller stops.
        bool takeSignals = true;
    };

    ConnectorServer(PluginHost& host, const ConnectorSettings& settings);
    ConnectorServer(Runner runner, const ConnectorSettings& settings, Options options);
    ~ConnectorServer();

    // Serves until SIGINT or SIGTERM (or Stop). Returns the exit status.
    int Serve();
    void Stop();
    // The port once serving, else 0.
    int Port() const { return m_port.load(); }

private:
    ConnectorHttpListener::Answer Handle(const ConnectorHttpListener::Request& request);
    bool TokenMatches(const std::string& offered) const;

    Runner m_runner;
    const ConnectorSettings& m_settings;
    Options m_options;
    std::string m_token;
    std::mutex m_commandLock;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_port{0};
    std::unique_ptr<ConnectorHttpListener> m_listener;
};
