// An in-process HTTP server on 127.0.0.1 with a free port, for the net tests. Register the
// routes on `server`, then Start; the destructor stops it.
#pragma once

#include "net/KORHttpClient.h"

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

class TestHttpServer {
public:
    TestHttpServer() = default;
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;
    ~TestHttpServer() { Stop(); }

    // Without keep-alive the server closes every connection after its answer, so nothing
    // holds a worker when the server stops. With keep-alive a connection serves up to 1,000
    // requests and may stay idle for 5 s; Stop closes the client's idle connections first, so
    // it need not wait for them.
    bool Start(bool keepAlive = false) {
        if (!keepAlive) {
            server.set_keep_alive_max_count(1);
        } else {
            server.set_keep_alive_max_count(1000);
            server.set_keep_alive_timeout(5);
        }
        m_port = server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) {
            return false;
        }
        m_thread = std::thread([this] { server.listen_after_bind(); });
        for (int i = 0; i < 2000 && !server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return server.is_running();
    }

    void Stop() {
        if (m_thread.joinable()) {
            KORHttpClient::CloseIdleConnections();
            server.stop();
            m_thread.join();
        }
    }

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    httplib::Server server;

private:
    int m_port = 0;
    std::thread m_thread;
};
