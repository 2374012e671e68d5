// plmcsa-connector serve: answers the integrations on 127.0.0.1.
//
//   POST /command/{name}   body: the request XML
//                          header X-PLMCSA-Token: the token of the port file (required)
//                          header X-PLMCSA-Request-Folder: where Response.xml goes (optional)
//   answer 200: the response text; header X-PLMCSA-Result: the result code (0x........)
//   POST /cancel           cancels the running command's server waits and transfers
//
// A missing or wrong token is 401, a request above the size limit 413, a malformed request
// 400. Long commands run one at a time; "ping" and "progressstatus" are answered at once,
// also while a long command runs.
#pragma once

#include "ConnectorSettings.h"
#include "PluginHost.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class ConnectorServer {
public:
    ConnectorServer(PluginHost& host, const ConnectorSettings& settings);
    ~ConnectorServer();

    // Serves until SIGINT or SIGTERM (or Stop). Returns the exit status.
    int Serve();
    void Stop();

private:
    bool WritePortFile(int port, std::string& problem);
    bool TokenMatches(const std::string& offered) const;

    PluginHost& m_host;
    const ConnectorSettings& m_settings;
    std::string m_token;
    std::string m_portFile;
    std::mutex m_commandLock;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
