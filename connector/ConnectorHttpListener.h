// A small HTTP/1.1 listener on 127.0.0.1 for the connector's service: each connection on its
// own thread, so a quick request is never queued behind a slow one. An HTTP/1.1 connection
// stays open for the next request (unless the client says "Connection: close"); an answer
// of 400 or more closes it.
//
// Every phase has a deadline: the request line and headers must arrive within
// headerDeadlineMs in all (not per byte: a peer sending a byte now and then is cut off; on a
// kept-alive connection this is also the idle time allowed before the next request), the
// body within bodyDeadlineMs, the answer must be taken within writeDeadlineMs. A request
// without Content-Length has no body; one with Transfer-Encoding is answered 411. Past
// maxConnections open connections a new one is closed at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ConnectorHttpListener {
public:
    struct Limits {
        int headerDeadlineMs = 2000;
        int bodyDeadlineMs = 30000;
        int writeDeadlineMs = 30000;
        std::size_t maxHeaderBytes = 16 * 1024;
        std::size_t maxBodyBytes = 16 * 1024 * 1024;
        int maxConnections = 128;
    };

    struct Request {
        std::string method;
        // "HTTP/1.1" or "HTTP/1.0".
        std::string protocol;
        // The path (the query, if any, is dropped).
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The header's value (names compare without case), empty when absent.
        std::string Header(std::string_view name) const;
        bool HasHeader(std::string_view name) const;
    };

    struct Answer {
        int status = 200;
        std::string contentType = "text/plain";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        static Answer Text(int status, std::string body);
    };

    // Called when the headers are in, before the body is read: returns false with an answer
    // to refuse the request (a wrong token) without reading its body.
    using Screen = std::function<bool(const Request& request, Answer& answer)>;
    using Handler = std::function<Answer(const Request& request)>;

    explicit ConnectorHttpListener(Limits limits);
    ~ConnectorHttpListener();
    ConnectorHttpListener(const ConnectorHttpListener&) = delete;
    ConnectorHttpListener& operator=(const ConnectorHttpListener&) = delete;

    // Listens on 127.0.0.1:port (0: any free port). Returns the port, or -1.
    int Bind(int port);
    // Answers until Stop, then waits for the open connections to end.
    void Run(Screen screen, Handler handler);
    // Ends Run (from any thread).
    void Stop();
    int OpenConnections() const { return m_open.load(); }

private:
    void Serve(int fd, const Screen& screen, const Handler& handler);
    // One request of the connection; true when the connection stays open for another.
    bool ServeOne(int fd, std::string& buffer, const Screen& screen, const Handler& handler);

    Limits m_limits;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_open{0};
    std::mutex m_lock;
    std::condition_variable m_closed;
};
