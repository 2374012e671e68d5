/*
 * Runs the serve process: it claims the port file, listens on the loopback address and turns HTTP
 * requests into calls of m_runner. Serve binds, writes the port file and then blocks in the
 * listener's Run, which passes requests through the token gate to Handle. Commands share
 * m_commandLock so that one runs at a time, while quick commands and cancels go around it. Stop
 * sets m_stopping and ends Run, after which Serve joins its signal thread and removes the port
 * file.
 */
#include "ConnectorServer.h"

#include "ConnectorPortFile.h"
#include "ConnectorServeClient.h"
#include "ConnectorTerminalText.h"
#include "ConnectorTokenProof.h"
#include "PluginHost.h"
#include "framework/TAVPLMCSACmdHdlr.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace {

// The cast makes a negative HRESULT print as its plain 32 bits: -2147467259 becomes 0x80004005.
// That is ten characters, well within the buffer.
std::string ResultCode(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// These commands skip m_commandLock in Handle, so progress can be read while a long command holds
// it. A name added here must be able to run beside another command.
bool IsQuickCommand(const std::string& name) {
    return name == "ping" || name == "progressstatus";
}

// Takes 1 to 128 ASCII letters, digits or underscores. The empty name that Handle makes from a
// foreign path fails here, and so does a name with a further slash, such as a/b.
bool IsCommandName(const std::string& name) {
    if (name.empty() || name.size() > 128) {
        return false;
    }
    for (const char c : name) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

ConnectorHttpListener::Limits LimitsFrom(const ConnectorSettings& settings) {
    ConnectorHttpListener::Limits limits;
    limits.maxBodyBytes =
        static_cast<std::size_t>(settings.GetInt("--max-request-bytes", 16 * 1024 * 1024));
    return limits;
}

} // namespace

// The lambda keeps a reference to host, and the server one to settings, so both must outlive the
// server.
ConnectorServer::ConnectorServer(PluginHost& host, const ConnectorSettings& settings)
    : ConnectorServer(
          [&host](const std::string& command, const KORIDOMDocument& request,
                  const std::string& folder) {
              return host.Driver().RunDocument(command, request, folder);
          },
          settings, Options{LimitsFrom(settings), true}) {}

ConnectorServer::ConnectorServer(Runner runner, const ConnectorSettings& settings, Options options)
    : m_runner(std::move(runner)), m_settings(settings), m_options(options),
      m_token(ConnectorTokenProof::NewNonce()),
      m_listener(std::make_unique<ConnectorHttpListener>(options.limits)) {}

ConnectorServer::~ConnectorServer() = default;

// An empty m_token matches nothing; otherwise a request without the header could equal it.
bool ConnectorServer::TokenMatches(const std::string& offered) const {
    return !m_token.empty() && ConnectorTokenProof::SameText(offered, m_token);
}

void ConnectorServer::Stop() {
    m_stopping = true;
    m_listener->Stop();
}

ConnectorHttpListener::Answer
ConnectorServer::Handle(const ConnectorHttpListener::Request& request) {
    using Answer = ConnectorHttpListener::Answer;
    // Stands before the POST check because clients send this challenge with GET.
    if (request.path == "/hello") {
        const std::string proof =
            ConnectorTokenProof::Answer(m_token, request.Header("X-PLMCSA-Nonce"));
        if (proof.empty()) {
            return Answer::Text(400, "X-PLMCSA-Nonce must be 64 hex digits\n");
        }
        Answer answer = Answer::Text(200, "plmcsa-connector\n");
        answer.headers.emplace_back("X-PLMCSA-Proof", proof);
        return answer;
    }
    if (request.method != "POST") {
        return Answer::Text(405, "only POST is answered here\n");
    }
    // Must not take m_commandLock: the command to be cancelled holds it, so the cancel would wait
    // for that command to end by itself.
    if (request.path == "/cancel") {
        TAVPLMCSACmdHdlr::CancelAll(true);
        return Answer::Text(200, "cancelled\n");
    }
    const std::string prefix = "/command/";
    const std::string command =
        request.path.rfind(prefix, 0) == 0 ? request.path.substr(prefix.size()) : std::string();
    if (!IsCommandName(command)) {
        return Answer::Text(404, "no such service\n");
    }
    // Parsed once: a malformed request is answered here, a well-formed one runs as parsed.
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    if (FAILED(builder.Parse(request.body, document))) {
        return Answer::Text(400, "malformed request: " + builder.GetLastError().str() + "\n");
    }
    const std::string folder = request.Header("X-PLMCSA-Request-Folder");
    if (!folder.empty() && !TAVPLMCSASystemUtils::IsDirectory(folder)) {
        return Answer::Text(400, "the request folder does not exist\n");
    }
    TAVPLMCSACommandResult result;
    if (IsQuickCommand(command)) {
        result = m_runner(command, document, folder);
    } else {
        std::lock_guard guard(m_commandLock);
        // Checked under the lock, because Stop may have come while this request waited for its
        // turn.
        if (m_stopping.load()) {
            return Answer::Text(503, "the connector is stopping\n");
        }
        // Lowers the cancel mark that an earlier /cancel left, or this command would start out
        // cancelled. It has to happen under the lock, where no other long command can be running
        // that still needs the mark.
        TAVPLMCSACmdHdlr::CancelAll(false);
        result = m_runner(command, document, folder);
    }
    // The published text goes out as it is: a large answer is neither copied nor parsed here.
    Answer answer = Answer::Text(200, result.responseText.Release());
    answer.contentType = "application/xml; charset=UTF-8";
    // A command that fails still answers 200; clients learn its outcome from this header.
    answer.headers.emplace_back("X-PLMCSA-Result", ResultCode(result.result));
    return answer;
}

// Returns 2 when it cannot start and 0 after an orderly stop. The token is made in the
// constructor, so a failure there is first reported here.
int ConnectorServer::Serve() {
    std::string portFile;
    std::string problem;
    if (m_token.empty()) {
        std::cerr << "plmcsa-connector: no randomness for the token\n";
        return 2;
    }
    if (!ConnectorPortFile::Resolve(m_settings, portFile, problem)) {
        std::cerr << "plmcsa-connector: " << ConnectorTerminalText::Escape(problem) << "\n";
        return 2;
    }
    int otherPort = 0;
    std::string otherToken;
    switch (ConnectorPortFile::Read(portFile, otherPort, otherToken, problem)) {
    case ConnectorPortFile::State::Unsafe:
        std::cerr << "plmcsa-connector: " << ConnectorTerminalText::Escape(problem) << "\n";
        return 2;
    case ConnectorPortFile::State::Valid: {
        std::string found;
        // A port file may outlive its serve, and its port may now belong to another program. Only
        // a listener that proves the file's token counts as a running connector; otherwise the
        // file is replaced.
        if (ConnectorServeClient(otherPort, otherToken).Prove(found) ==
            ConnectorServeClient::Proof::Proven) {
            std::cerr << "plmcsa-connector: another connector serves on 127.0.0.1:" << otherPort
                      << " (port file " << ConnectorTerminalText::Escape(portFile)
                      << "); stop it first\n";
            return 2;
        }
        std::cerr << "plmcsa-connector: replacing the stale port file "
                  << ConnectorTerminalText::Escape(portFile) << " ("
                  << ConnectorTerminalText::Escape(found) << ")\n";
        break;
    }
    case ConnectorPortFile::State::Missing:
    case ConnectorPortFile::State::Invalid:
        break;
    }

    const int wanted = static_cast<int>(m_settings.GetInt("--port", 0));
    // Binding comes before writing the file, because with --port 0 the real port is known only
    // now.
    const int port = m_listener->Bind(wanted);
    if (port <= 0) {
        std::cerr << "plmcsa-connector: cannot listen on 127.0.0.1:" << wanted << "\n";
        return 2;
    }
    if (!ConnectorPortFile::Write(portFile, port, m_token, problem)) {
        std::cerr << "plmcsa-connector: " << ConnectorTerminalText::Escape(problem) << "\n";
        return 2;
    }
    m_port = port;
    std::cout << "serving on 127.0.0.1:" << port << "\n" << std::flush;

    // Signals are taken by one thread with sigwait; every other thread has them blocked.
    std::thread waiter;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (m_options.takeSignals) {
        // The mask is set before the waiter and the listener's Run start, because new threads
        // inherit it. A thread without it could take SIGTERM by the default action and end the
        // process before the port file is removed.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        waiter = std::thread([this, signals]() mutable {
            int taken = 0;
            sigwait(&signals, &taken);
            Stop();
        });
    }
    m_listener->Run(
        [this](const ConnectorHttpListener::Request& request,
               ConnectorHttpListener::Answer& answer) {
            // Handle does not check the token itself and relies on this gate. Only /hello is open,
            // since a client uses it before it is willing to send the token.
            if (request.path == "/hello" || TokenMatches(request.Header("X-PLMCSA-Token"))) {
                return true;
            }
            answer = ConnectorHttpListener::Answer::Text(401, "missing or wrong token\n");
            return false;
        },
        [this](const ConnectorHttpListener::Request& request) { return Handle(request); });
    if (waiter.joinable()) {
        // Stopped by a signal or by Stop(): wake the waiter if it is still waiting.
        pthread_kill(waiter.native_handle(), SIGTERM);
        // After a plain Stop() the signal wakes sigwait and the waiter calls Stop once more, so
        // Stop has to bear repeated calls.
        waiter.join();
    }
    m_port = 0;
    ConnectorPortFile::RemoveIfOurs(portFile, m_token);
    return 0;
}
