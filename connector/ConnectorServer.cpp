#include "ConnectorServer.h"

#include "core/TAVPLMCSAClientUtils.h"
#include "framework/TAVPLMCSACmdHdlr.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

struct ConnectorServer::Impl {
    httplib::Server server;
};

namespace {

std::string RandomToken() {
    unsigned char bytes[32] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!random) {
        // Fall back to two transaction identifiers (also random).
        return TAVPLMCSAClientUtils::GenerateTransactionUID().str() +
               TAVPLMCSAClientUtils::GenerateTransactionUID().str();
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token.push_back(hex[b >> 4]);
        token.push_back(hex[b & 0xF]);
    }
    return token;
}

std::string ResultCode(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

bool IsQuickCommand(const std::string& name) {
    return name == "ping" || name == "progressstatus";
}

} // namespace

ConnectorServer::ConnectorServer(PluginHost& host, const ConnectorSettings& settings)
    : m_host(host), m_settings(settings), m_token(RandomToken()),
      m_portFile(settings.PortFilePath()), m_impl(std::make_unique<Impl>()) {}

ConnectorServer::~ConnectorServer() = default;

bool ConnectorServer::TokenMatches(const std::string& offered) const {
    // Constant time in the token's length: no early exit on the first differing byte.
    unsigned char difference = offered.size() == m_token.size() ? 0 : 1;
    for (std::size_t i = 0; i < m_token.size(); ++i) {
        const unsigned char a = i < offered.size() ? static_cast<unsigned char>(offered[i]) : 0;
        difference |= static_cast<unsigned char>(a ^ static_cast<unsigned char>(m_token[i]));
    }
    return difference == 0;
}

bool ConnectorServer::WritePortFile(int port, std::string& problem) {
    const std::string text = std::to_string(port) + " " + m_token + "\n";
    if (FAILED(TAVPLMCSASystemUtils::WriteFileAtomic(m_portFile, text, 0600))) {
        problem = "the port file " + m_portFile + " cannot be written";
        return false;
    }
    return true;
}

void ConnectorServer::Stop() {
    m_impl->server.stop();
}

int ConnectorServer::Serve() {
    // Signals are taken by one thread with sigwait; every other thread has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::Server& server = m_impl->server;
    const std::size_t maxBytes =
        static_cast<std::size_t>(m_settings.GetInt("--max-request-bytes", 16 * 1024 * 1024));
    server.set_payload_max_length(maxBytes);
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_timeout(2);
    server.set_tcp_nodelay(true); // no 40 ms wait for the last segment of an answer

    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (!TokenMatches(request.get_header_value("X-PLMCSA-Token"))) {
                response.status = 401;
                response.set_content("missing or wrong token\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

    server.Post("/cancel", [](const httplib::Request&, httplib::Response& response) {
        TAVPLMCSACmdHdlr::CancelAll(true);
        response.set_content("cancelled\n", "text/plain");
    });

    server.Post(R"(/command/([A-Za-z0-9_]+))", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
        const std::string command = request.matches[1];
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document;
        if (FAILED(builder.Parse(request.body, document))) {
            response.status = 400;
            response.set_content("malformed request: " + builder.GetLastError().str() + "\n",
                                 "text/plain");
            return;
        }
        const std::string folder = request.get_header_value("X-PLMCSA-Request-Folder");
        if (!folder.empty() && !TAVPLMCSASystemUtils::IsDirectory(folder)) {
            response.status = 400;
            response.set_content("the request folder does not exist\n", "text/plain");
            return;
        }
        TAVPLMCSACommandResult result;
        if (IsQuickCommand(command)) {
            result = m_host.Driver().RunText(command, request.body, folder);
        } else {
            std::lock_guard guard(m_commandLock);
            TAVPLMCSACmdHdlr::CancelAll(false);
            result = m_host.Driver().RunText(command, request.body, folder);
        }
        response.set_header("X-PLMCSA-Result", ResultCode(result.result));
        response.set_content(result.responseText.str(), "application/xml; charset=UTF-8");
    });

    const std::string portSetting = m_settings.Get("--port");
    const int wanted = portSetting.empty() ? 0 : m_settings.GetInt("--port", -1);
    if (wanted < 0 || wanted > 65535) {
        std::cerr << "plmcsa-connector: the port " << portSetting << " is not valid\n";
        return 2;
    }
    int port = wanted;
    if (wanted == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", wanted)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "plmcsa-connector: cannot listen on 127.0.0.1:" << wanted << "\n";
        return 2;
    }
    std::string problem;
    if (!WritePortFile(port, problem)) {
        std::cerr << "plmcsa-connector: " << problem << "\n";
        return 2;
    }
    std::cout << "serving on 127.0.0.1:" << port << "\n" << std::flush;

    std::thread waiter([this, signals]() mutable {
        int taken = 0;
        sigwait(&signals, &taken);
        Stop();
    });
    server.listen_after_bind();
    // Stopped by a signal or by Stop(): wake the waiter if it is still waiting.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    ::unlink(m_portFile.c_str());
    return 0;
}
