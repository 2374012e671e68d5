/*
 * Serves HTTP/1.x requests on the loopback address, with one detached thread per accepted
 * connection. Run accepts sockets and hands each to Serve, which repeats ServeOne until the
 * connection is over; ServeOne reads the head, lets the screen refuse it, reads the body and sends
 * the handler's answer. Bytes read past one request wait in a buffer owned by the connection's
 * thread. The threads share the stop flag, the wake pipe and the count of open connections. Bind
 * must succeed before Run, which otherwise returns at once; Run and the destructor both wait for
 * the count to reach zero.
 */
#include "ConnectorHttpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Folds ASCII letters by hand, so the result does not depend on the process locale; other bytes
// must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string Trim(std::string_view text) {
    std::size_t a = 0;
    std::size_t b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) {
        ++a;
    }
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) {
        --b;
    }
    return std::string(text.substr(a, b - a));
}

// A deadline that has passed gives 0 rather than a negative number, which poll would take as "wait
// forever". The cast truncates, so less than a millisecond left also counts as expired.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for the socket to become readable (or writable) before the deadline; false as soon
// as stopFd (when given) is readable.
bool WaitFor(int fd, short events, Clock::time_point deadline, int stopFd = -1) {
    // The time left is computed afresh on each pass, so a signal that interrupts poll does not
    // extend the deadline.
    for (;;) {
        const int left = RemainingMs(deadline);
        if (left == 0) {
            return false;
        }
        pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(p, stopFd >= 0 ? 2 : 1, left);
        if (n > 0) {
            // The stop descriptor wins even when the socket is ready too. An error or hang-up on
            // the socket also returns true here; the recv or send that follows then reports it.
            return (p[1].revents & POLLIN) == 0 || stopFd < 0;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Appends what arrives before the deadline; false on a closed connection, an error or the
// deadline.
bool ReadSome(int fd, std::string& buffer, Clock::time_point deadline, int stopFd = -1) {
    if (!WaitFor(fd, POLLIN, deadline, stopFd)) {
        return false;
    }
    char chunk[16384];
    for (;;) {
        // One successful recv ends the call, so a caller that needs more loops itself with the
        // same deadline. A result of 0 means the peer has closed its side and falls through to
        // false.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is non-blocking, so recv can find nothing despite the earlier wait;
            // waiting again under the same deadline avoids a busy loop.
            return WaitFor(fd, POLLIN, deadline, stopFd) && ReadSome(fd, buffer, deadline, stopFd);
        }
        return false;
    }
}

// Tries to send first and waits only when the socket's buffer is full, so the deadline counts only
// while the peer is not taking data. MSG_NOSIGNAL turns a write to a closed connection into an
// error return instead of a SIGPIPE that could end the process.
bool WriteAll(int fd, std::string_view data, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline)) {
            continue;
        }
        return false;
    }
    return true;
}

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return status < 400 ? "OK" : (status < 500 ? "Client Error" : "Server Error");
    }
}

bool Send(int fd, const ConnectorHttpListener::Answer& answer, int writeDeadlineMs,
          bool keepAlive = false) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                       "\r\nContent-Type: " + answer.contentType +
                       "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                       (keepAlive ? "\r\nConnection: keep-alive\r\n" : "\r\nConnection: close\r\n");
    for (const auto& [name, value] : answer.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    // Head and body share one deadline: time spent waiting on the head is taken from what the body
    // may use.
    const auto deadline = Clock::now() + std::chrono::milliseconds(writeDeadlineMs);
    return WriteAll(fd, head, deadline) && WriteAll(fd, answer.body, deadline);
}

// Answers, then takes what the peer still sends for a moment, so closing does not reset the
// connection before the peer has read the answer.
void Respond(int fd, const ConnectorHttpListener::Answer& answer, int writeDeadlineMs) {
    // The result is ignored because the connection ends either way. Callers return false after
    // Respond, and the thread that runs Serve closes the descriptor.
    Send(fd, answer, writeDeadlineMs);
    ::shutdown(fd, SHUT_WR);
    std::string rest;
    const auto drain = Clock::now() + std::chrono::milliseconds(200);
    // Bounded both by time and by size, so a peer that keeps sending holds this thread for about
    // 200 ms at most.
    while (rest.size() < 65536 && ReadSome(fd, rest, drain)) {
    }
}

// Parses the request line and headers (the text before the blank line).
bool ParseHead(std::string_view head, ConnectorHttpListener::Request& request) {
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, the target is "/a?x=1" and the path
    // becomes "/a". Without any header line lineEnd is npos: the first line is then the whole text
    // and the header loop is skipped.
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view first = head.substr(0, lineEnd);
    const std::size_t a = first.find(' ');
    const std::size_t b = a == std::string_view::npos ? a : first.find(' ', a + 1);
    if (a == std::string_view::npos || b == std::string_view::npos ||
        first.substr(b + 1).rfind("HTTP/1.", 0) != 0) {
        return false;
    }
    request.method = std::string(first.substr(0, a));
    request.protocol = std::string(first.substr(b + 1));
    std::string target(first.substr(a + 1, b - a - 1));
    const std::size_t query = target.find('?');
    request.path = target.substr(0, query);
    if (request.method.empty() || request.path.empty() || request.path[0] != '/') {
        return false;
    }
    while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(
            start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        // A line without a colon, or with nothing before it, makes the whole request malformed;
        // continuation lines without a colon are therefore refused as well.
        if (colon == std::string_view::npos || colon == 0) {
            return false;
        }
        request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return true;
}

// Accepts plain digits only, so a sign, a blank inside or an empty value fails. The limit of 18
// digits keeps the largest value, 999999999999999999, within 64 bits, so the multiplication cannot
// overflow there.
bool ParseLength(const std::string& text, std::size_t& length) {
    if (text.empty() || text.size() > 18) {
        return false;
    }
    length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

} // namespace

// The first header of that name wins. An empty result can mean absent or present without a value;
// HasHeader tells the two apart.
std::string ConnectorHttpListener::Request::Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (EqualsNoCase(n, name)) {
            return v;
        }
    }
    return {};
}

// ServeOne relies on this for "Content-Length:" with no value: the header is present, ParseLength
// rejects the empty text and the answer is 400, instead of the request passing as one without a
// body.
bool ConnectorHttpListener::Request::HasHeader(std::string_view name) const {
    for (const auto& header : headers) {
        if (EqualsNoCase(header.first, name)) {
            return true;
        }
    }
    return false;
}

ConnectorHttpListener::Answer ConnectorHttpListener::Answer::Text(int status, std::string body) {
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

// Non-blocking, so Stop cannot hang on a full pipe however often it is called. When the pipe
// cannot be made both ends are -1 and Run notices the stop flag at its next poll timeout instead.
ConnectorHttpListener::ConnectorHttpListener(Limits limits) : m_limits(limits) {
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wake[0] = m_wake[1] = -1;
    }
}

// The descriptors are closed only after the last connection thread has left, since those threads
// still poll the wake pipe.
ConnectorHttpListener::~ConnectorHttpListener() {
    Stop();
    std::unique_lock lock(m_lock);
    m_closed.wait(lock, [this] { return m_open.load() == 0; });
    for (const int fd : {m_listenFd, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Port 0 lets the system choose, and getsockname then reads back the number that was given.
// m_listenFd is set only once every step has worked; a failure closes the new socket and leaves
// the member as it was.
int ConnectorHttpListener::Bind(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    m_listenFd = fd;
    return ntohs(address.sin_port);
}

void ConnectorHttpListener::Stop() {
    // The flag is set before the byte is written, so a thread woken by the pipe already finds it
    // true.
    m_stopping = true;
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

// Screen and handler are called from several connection threads at once, so they must tolerate
// concurrent calls.
void ConnectorHttpListener::Run(Screen screen, Handler handler) {
    while (!m_stopping.load() && m_listenFd >= 0) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The one-second timeout bounds how long a stop can go unnoticed when there is no wake
        // pipe.
        const int n = ::poll(p, m_wake[0] >= 0 ? 2 : 1, 1000);
        if (n <= 0 || !(p[0].revents & POLLIN)) {
            continue;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        // Only this thread raises the count, so checking first and adding later cannot exceed the
        // limit.
        if (m_open.load() >= m_limits.maxConnections) {
            ::close(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Counted before the thread starts; otherwise the wait at the end of Run could see zero
        // while a connection is about to begin.
        ++m_open;
        // The references point to Run's own parameters, which stay alive because Run waits for
        // every connection before returning.
        std::thread([this, fd, &screen, &handler] {
            Serve(fd, screen, handler);
            ::close(fd);
            // Count and notification happen under the lock: a waiter can neither miss the wake-up
            // nor go on to destroy the condition variable while it is still being notified.
            std::lock_guard guard(m_lock);
            --m_open;
            m_closed.notify_all();
        }).detach();
    }
    std::unique_lock lock(m_lock);
    m_closed.wait(lock, [this] { return m_open.load() == 0; });
}

// The buffer lives as long as the connection, so the start of a following request that arrived
// early is kept for the next ServeOne.
void ConnectorHttpListener::Serve(int fd, const Screen& screen, const Handler& handler) {
    std::string buffer;
    while (ServeOne(fd, buffer, screen, handler)) {
    }
}

bool ConnectorHttpListener::ServeOne(int fd, std::string& buffer, const Screen& screen,
                                     const Handler& handler) {
    // Also the idle time of a kept-alive connection before its next request.
    const auto headerDeadline = Clock::now() + std::chrono::milliseconds(m_limits.headerDeadlineMs);
    std::size_t headEnd = std::string::npos;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > m_limits.maxHeaderBytes) {
            Respond(fd, Answer::Text(431, "the request headers are too large\n"),
                    m_limits.writeDeadlineMs);
            return false;
        }
        // The wake pipe stays readable once the listener stops (nothing drains it): a
        // connection waiting for a request ends at once then.
        if (!ReadSome(fd, buffer, headerDeadline, m_wake[0])) {
            // Too slow, idle, gone, or the listener stops: dropped without an answer.
            return false;
        }
    }
    Request request;
    // The loop above checks the size only while the blank line is missing; a head that arrives
    // complete but too long is caught here, with 400 instead of 431.
    if (headEnd > m_limits.maxHeaderBytes ||
        !ParseHead(std::string_view(buffer).substr(0, headEnd), request)) {
        Respond(fd, Answer::Text(400, "malformed request\n"), m_limits.writeDeadlineMs);
        return false;
    }
    std::size_t length = 0;
    if (request.HasHeader("Transfer-Encoding")) {
        Respond(fd, Answer::Text(411, "a request body needs a Content-Length\n"),
                m_limits.writeDeadlineMs);
        return false;
    }
    if (request.HasHeader("Content-Length") &&
        !ParseLength(request.Header("Content-Length"), length)) {
        Respond(fd, Answer::Text(400, "the Content-Length is not a number\n"),
                m_limits.writeDeadlineMs);
        return false;
    }
    Answer answer;
    // Screened before the size check, so a refused caller gets the screen's answer even when it
    // announces a body that is too large.
    if (screen && !screen(request, answer)) {
        Respond(fd, answer, m_limits.writeDeadlineMs);
        return false;
    }
    if (length > m_limits.maxBodyBytes) {
        Respond(fd, Answer::Text(413, "the request is larger than the limit\n"),
                m_limits.writeDeadlineMs);
        return false;
    }
    const auto bodyDeadline = Clock::now() + std::chrono::milliseconds(m_limits.bodyDeadlineMs);
    // Such a client holds its body back until it sees this interim answer, so it must go out
    // before the body is read.
    if (EqualsNoCase(request.Header("Expect"), "100-continue")) {
        if (!WriteAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", bodyDeadline)) {
            return false;
        }
    }
    // Part of the body, or all of it, may have come with the head. With Content-Length 5 and
    // "helloGET /" after the blank line, the body becomes "hello" and "GET /" goes back to the
    // buffer.
    request.body = buffer.substr(headEnd + 4);
    while (request.body.size() < length) {
        // The wake pipe is not passed here: a request whose body is under way may still finish
        // after Stop, within the body deadline.
        if (!ReadSome(fd, request.body, bodyDeadline)) {
            return false;
        }
    }
    // What follows the body is the start of the next request on this connection.
    buffer = request.body.substr(length);
    request.body.resize(length);
    answer = handler(request);
    // HTTP/1.0 connections are closed after one answer, whatever their Connection header says.
    const bool keepAlive = request.protocol == "HTTP/1.1" &&
                           !EqualsNoCase(request.Header("Connection"), "close") &&
                           answer.status < 400 && !m_stopping.load();
    if (!keepAlive) {
        Respond(fd, answer, m_limits.writeDeadlineMs);
        return false;
    }
    return Send(fd, answer, m_limits.writeDeadlineMs, true);
}
