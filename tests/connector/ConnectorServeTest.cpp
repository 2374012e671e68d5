// serve and send under attack and faults: a stranger on a stale port, proxy variables, slow
// connections, queued long commands, a second serve, Ctrl-C. The serve runs in this process
// with a fake command runner; send runs through ConnectorCommands::Main as the user runs it.
#include "ConnectorCommands.h"
#include "ConnectorExitCode.h"
#include "ConnectorHttpListener.h"
#include "ConnectorPortFile.h"
#include "ConnectorServeClient.h"
#include "ConnectorServer.h"
#include "ConnectorSettings.h"
#include "ConnectorTokenProof.h"
#include "framework/TAVPLMCSACmdHdlr.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "net/KORHttpClient.h"
#include "support/LoopbackSocket.h"
#include "support/TestTempDir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Builds the one-element response the fake runners return. Only the exact word "success" gives
// state="StateSuccessful"; any other result text gives "StateFailed". Both arguments go in
// unescaped, so they must not hold quotes or markup characters.
std::string Response(const std::string& command, const std::string& result) {
    return "<response cname=\"" + command + "\" result=\"" + result + "\" state=\"State" +
           (result == "success" ? "Successful" : "Failed") + "\"/>";
}

// Lets a fake runner poll for cancellation as a long command would. The handler is made anew for
// each call and has no history, so a cancelled answer has to come from state shared outside the
// object, the state that CancelAll(false) resets between tests.
bool Cancelled() {
    const TAVPLMCSACmdHdlr_var handler(new TAVPLMCSACmdHdlr());
    return handler->CancelOperation() == E_PLMCSA_CANCELLED;
}

// Waits (bounded) for a condition another thread brings about; never a timed assertion.
template <class Condition> bool Eventually(Condition condition) {
    // 2000 rounds of at least 5 ms make a limit of ten seconds or more, reached only when the
    // condition stays false.
    for (int i = 0; i < 2000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    // One last look after the final sleep, so a condition that came true during it still counts.
    return condition();
}

// A listener that answers 200 to everything and records what it was sent: the stranger on a
// stale port, or a proxy.
class RecordingListener {
public:
    RecordingListener() : m_listener(ConnectorHttpListener::Limits{}) {
        // Port 0 asks the system for a free port. Binding here, before the thread starts, makes
        // Port() final by the time the constructor returns.
        m_port = m_listener.Bind(0);
        m_thread = std::thread([this] {
            m_listener.Run(nullptr, [this](const ConnectorHttpListener::Request& request) {
                // Requests arrive on the listener's side while the test thread may be calling
                // Seen(), so both take the lock.
                std::lock_guard guard(m_lock);
                m_seen.push_back(request);
                ConnectorHttpListener::Answer answer =
                    ConnectorHttpListener::Answer::Text(200, Response("ping", "success"));
                // This proof is fixed text, made without looking at the request. A client that
                // merely checks that the header is there would accept it; one that compares it
                // with its own token and nonce does not.
                answer.headers.emplace_back("X-PLMCSA-Proof", std::string(64, '0'));
                answer.headers.emplace_back("X-PLMCSA-Result", "0x00000000");
                return answer;
            });
        });
    }
    // Stop has to come before the join, because the thread sits inside Run until the listener is
    // told to end.
    ~RecordingListener() {
        m_listener.Stop();
        m_thread.join();
    }
    int Port() const { return m_port; }
    // Returns a copy made under the lock, so the caller can walk it while further requests are
    // still being recorded.
    std::vector<ConnectorHttpListener::Request> Seen() {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    ConnectorHttpListener m_listener;
    int m_port = -1;
    std::mutex m_lock;
    std::vector<ConnectorHttpListener::Request> m_seen;
    std::thread m_thread;
};

// Reads one HTTP answer (headers and a Content-Length body) from a blocking socket.
std::string ReadAnswer(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const std::size_t head = text.find("\r\n\r\n");
        // The end of the headers is known, so the full size can be worked out: with the blank line
        // found at 60 and a length of 20, the answer is complete at 60 + 4 + 20 = 84 bytes. Until
        // then the loop reads on, since one recv may bring only part of it.
        if (head != std::string::npos) {
            const std::size_t at = text.find("Content-Length: ");
            // Without a length header the body counts as empty. The 16 skips the text
            // "Content-Length: " itself, and stoul stops at the line end after the digits.
            const std::size_t length =
                at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
            if (text.size() >= head + 4 + length) {
                return text;
            }
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // A closed or failed connection returns what has come so far, so a cut-off answer shows up
        // in the caller's checks as a short text.
        if (n <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

// Gives each test its own folder with config, request and port file, and at most one serve on a
// background thread. StartServe must come before Client() or any use of m_token, because it reads
// the token from the port file the serve wrote. Send instead finds the serve through that file by
// itself, so it also works with a port file that a test planted.
class ConnectorServeTest : public ::testing::Test {
protected:
    // The config holds just an empty line, so --config names a readable file that sets nothing.
    // Cancellation is state of the whole process; without the reset, a cancel from one test could
    // end the commands of the next.
    void SetUp() override {
        ASSERT_TRUE(m_dir.IsValid());
        TestTempDir::WriteText(m_dir.Path("connector.conf"), "\n");
        TestTempDir::WriteText(m_dir.Path("Request.xml"), "<request cname=\"ping\"/>");
        TAVPLMCSACmdHdlr::CancelAll(false);
    }
    // Also runs when a test left early through a failed ASSERT. The serve thread must be joined
    // here, since destroying a std::thread that is still joinable terminates the process.
    void TearDown() override {
        StopServe();
        TAVPLMCSACmdHdlr::CancelAll(false);
    }

    std::string PortFile() const { return m_dir.Path("connector.port"); }
    // Both paths lie in the test's own folder, which keeps serve and send away from the config and
    // port file of the user who runs the tests.
    std::vector<std::string> Flags() const {
        return {"--config", m_dir.Path("connector.conf"), "--port-file", PortFile()};
    }
    ConnectorSettings Settings(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = Flags();
        args.insert(args.end(), extra.begin(), extra.end());
        ConnectorSettings settings;
        std::string problem;
        // EXPECT is used because a fatal ASSERT can only stand in a function that returns void.
        // Load takes the flags out of the list it is given, hence the local copy.
        EXPECT_TRUE(settings.Load(args, problem)) << problem;
        return settings;
    }

    // Starts a serve in this process whose commands are run by runner.
    void StartServe(ConnectorServer::Runner runner, ConnectorHttpListener::Limits limits = {}) {
        m_settings = Settings();
        m_server = std::make_unique<ConnectorServer>(std::move(runner), m_settings,
                                                     ConnectorServer::Options{limits, false});
        m_serveThread = std::thread([this] { m_serveStatus = m_server->Serve(); });
        // Serve runs on the other thread, so its port is not known at once. The port file is read
        // right after this wait and must be valid then: the serve has to have written it before
        // Port() turns positive.
        ASSERT_TRUE(Eventually([this] { return m_server->Port() > 0; }));
        int port = 0;
        std::string problem;
        ASSERT_EQ(ConnectorPortFile::Read(PortFile(), port, m_token, problem),
                  ConnectorPortFile::State::Valid)
            << problem;
    }
    // Does nothing without a serve, so a test may stop it early and TearDown may call this again.
    // The thread uses m_server until Serve returns, so the object is released only after the join.
    // The join also makes m_serveStatus ready to read.
    void StopServe() {
        if (m_server) {
            m_server->Stop();
            m_serveThread.join();
            m_server.reset();
        }
    }
    // The result is captured by value because the runner outlives this call. It gives the same
    // result for whatever command it is handed.
    static ConnectorServer::Runner Answering(const std::string& result) {
        return [result](const std::string& command, const KORIDOMDocument&, const std::string&) {
            TAVPLMCSACommandResult out;
            out.responseText = Response(command, result);
            return out;
        };
    }
    // Runs send inside this process, so environment variables and default client settings changed
    // by a test reach it, and returns its exit status. The file sent is the ping request even for
    // "search"; the fake runners go by the command name, not by the body.
    int Send(const std::string& command = "ping", std::vector<std::string> extra = {}) {
        std::vector<std::string> args = Flags();
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"send", command, m_dir.Path("Request.xml")});
        return ConnectorCommands::Main(args);
    }
    // Talks to the running serve directly with its port and token, without the command line or the
    // port file lookup.
    ConnectorServeClient Client() const { return ConnectorServeClient(m_server->Port(), m_token); }

    TestTempDir m_dir;
    ConnectorSettings m_settings;
    std::unique_ptr<ConnectorServer> m_server;
    std::thread m_serveThread;
    int m_serveStatus = -1;
    std::string m_token;
};

TEST_F(ConnectorServeTest, AStrangerOnAStalePortGetsNeitherTheTokenNorTheRequest) {
    RecordingListener stranger;
    const std::string token(64, 'a');
    // The file holds the port, a space, 64 characters of token and a newline. Its rights are then
    // narrowed to 0600, since a file that others can read is refused before any connection is
    // made, and the stranger would never be asked.
    TestTempDir::WriteText(PortFile(), std::to_string(stranger.Port()) + " " + token + "\n");
    ::chmod(PortFile().c_str(), 0600);
    testing::internal::CaptureStderr();
    // The stranger answers 200 with a success response, so a send that believed it would exit with
    // 0. Status 2 shows that the wrong proof stopped it.
    EXPECT_EQ(Send(), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is stale"), std::string::npos) << err;
    // The opening question to /hello is the only request a stranger may see. The token is looked
    // for in each header's value as well as by its usual name, so it cannot slip out under another
    // one, and "ping" in a body would mean the request file was sent.
    for (const auto& request : stranger.Seen()) {
        EXPECT_EQ(request.path, "/hello");
        EXPECT_FALSE(request.HasHeader("X-PLMCSA-Token"));
        EXPECT_EQ(request.body.find("ping"), std::string::npos);
        for (const auto& [name, value] : request.headers) {
            EXPECT_EQ(value.find(token), std::string::npos) << name;
        }
    }
}

TEST_F(ConnectorServeTest, APortFileWithNothingListeningIsNamedStale) {
    // Here the connection itself fails, where the stranger above accepted it and gave a wrong
    // proof. The user is told the same in both cases: the port file is stale.
    const int port = LoopbackSocket::ClosedPort();
    ASSERT_GT(port, 0);
    TestTempDir::WriteText(PortFile(), std::to_string(port) + " " + std::string(64, 'b') + "\n");
    ::chmod(PortFile().c_str(), 0600);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Send(), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("stale"), std::string::npos) << err;
}

TEST_F(ConnectorServeTest, SendAndItsProgressPollerNeverGoThroughAProxy) {
    RecordingListener proxy;
    StartServe(Answering("success"));
    const std::string url = "http://127.0.0.1:" + std::to_string(proxy.Port());
    const char* variables[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* name : variables) {
        ::setenv(name, url.c_str(), 1);
    }
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    const int status = Send("search");
    // The variables belong to the whole process and must be gone before other tests send anything.
    for (const char* name : variables) {
        ::unsetenv(name);
    }
    EXPECT_EQ(status, 0);
    // The exit status alone does not show which way the requests went; the empty record shows that
    // neither the command nor its progress queries reached the proxy.
    EXPECT_TRUE(proxy.Seen().empty());
}

TEST_F(ConnectorServeTest, APortFileOthersCouldWriteIsRefused) {
    RecordingListener stranger;
    // Each case loosens one mode and keeps the other strict, so the refusal can be traced to it. A
    // private 0600 file is still refused in a folder others can write to, because they could
    // replace the file with their own.
    const struct {
        const char* name;
        int fileMode;
        int folderMode;
    } cases[] = {
        {"file readable by others", 0644, 0700},
        {"folder writable by others", 0600, 0777},
        {"folder writable by the group", 0600, 0770},
    };
    for (const auto& c : cases) {
        TestTempDir::WriteText(PortFile(),
                               std::to_string(stranger.Port()) + " " + std::string(64, 'c') + "\n");
        ::chmod(PortFile().c_str(), static_cast<mode_t>(c.fileMode));
        ::chmod(m_dir.Path().c_str(), static_cast<mode_t>(c.folderMode));
        testing::internal::CaptureStderr();
        // The port is live, so a send that skipped the check would connect. Finding "not safe" in
        // the message, together with the stranger's empty record at the end, shows that the file
        // was turned down before any contact.
        EXPECT_EQ(Send(), 2) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("not safe"), std::string::npos) << c.name << ": " << err;
        ::chmod(m_dir.Path().c_str(), 0700);
    }
    EXPECT_TRUE(stranger.Seen().empty());
}

TEST_F(ConnectorServeTest, WithoutAFolderOfItsOwnThereIsNoPortFile) {
    // Copied into strings because the pointers from getenv may no longer be valid once the
    // variables are unset. Both are put back at the end for the tests that follow.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string runtime =
        std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ConnectorSettings settings;
    // No --port-file here, unlike Flags(), so Resolve has to work out a folder by itself and finds
    // neither variable to build on.
    std::vector<std::string> args = {"--config", m_dir.Path("connector.conf")};
    std::string problem;
    ASSERT_TRUE(settings.Load(args, problem)) << problem;
    std::string path;
    EXPECT_FALSE(ConnectorPortFile::Resolve(settings, path, problem));
    EXPECT_NE(problem.find("XDG_RUNTIME_DIR"), std::string::npos) << problem;
    // A shared folder such as /tmp must not serve as a way out, since other users can create files
    // there. The error has to name a variable the user can set instead.
    EXPECT_EQ(path.find("/tmp"), std::string::npos) << path;
    if (!home.empty()) {
        ::setenv("HOME", home.c_str(), 1);
    }
    if (!runtime.empty()) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
}

// Holds the serve in its busiest state, one command running, others queued and half-sent requests
// open, and checks that progress and ping still get through. The searches end only when release is
// set, so an answer before that cannot come from the queue having emptied.
TEST_F(ConnectorServeTest, QuickCommandsAreAnsweredWhateverIsQueuedOrSlow) {
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    ConnectorHttpListener::Limits limits;
    limits.headerDeadlineMs = 300;
    StartServe(
        [&](const std::string& command, const KORIDOMDocument&, const std::string&) {
            if (command == "search") {
                // Counts the searches that reached the runner, not those sent. With sixteen sent,
                // a count that stays at 1 until release shows that long commands run one at a
                // time.
                ++started;
                while (!release.load()) {
                    std::this_thread::sleep_for(5ms);
                }
            }
            TAVPLMCSACommandResult out;
            out.responseText = Response(command, "success");
            return out;
        },
        limits);
    const ConnectorServeClient client = Client();
    // 16 long commands: one runs, fifteen wait their turn.
    std::vector<std::thread> commands;
    for (int i = 0; i < 16; ++i) {
        commands.emplace_back([&client] {
            KORHttpResponse response;
            client.Command("search", "<request cname=\"search\"/>", "", nullptr, response);
        });
    }
    ASSERT_TRUE(Eventually([&] { return started.load() == 1; }));
    // 16 connections that send their headers a byte at a time.
    std::vector<int> slow;
    for (int i = 0; i < 16; ++i) {
        const int fd = LoopbackSocket::Connect(m_server->Port());
        ASSERT_GE(fd, 0);
        // "P" could be the start of POST, so the serve has to wait for more. MSG_NOSIGNAL keeps a
        // connection already closed by the serve from raising SIGPIPE, which would end the test
        // process.
        ASSERT_EQ(::send(fd, "P", 1, MSG_NOSIGNAL), 1);
        slow.push_back(fd);
    }
    std::string text;
    EXPECT_TRUE(client.Progress(text));
    KORHttpResponse ping;
    // Release is still false, so a ping that had to queue behind the searches would not return
    // here.
    ASSERT_TRUE(SUCCEEDED(client.Command("ping", "<request cname=\"ping\"/>", "", nullptr, ping)));
    EXPECT_NE(ping.body.find("result=\"success\""), std::string::npos);
    EXPECT_EQ(started.load(), 1); // the long commands are still waiting
    // The slow connections are closed by the header deadline, not kept open by their bytes.
    for (const int fd : slow) {
        // Each connection gets up to 100 rounds with at most 100 ms of waiting, about ten seconds
        // against a deadline of 300 ms. A further byte is sent in each round to show that a
        // trickle does not renew the deadline. Readable data that yields a byte is part of an
        // answer; only an end or an error counts as closed.
        bool closed = false;
        for (int i = 0; i < 100 && !closed; ++i) {
            ::send(fd, "O", 1, MSG_NOSIGNAL);
            pollfd p{fd, POLLIN, 0};
            char byte = 0;
            closed = ::poll(&p, 1, 100) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
        }
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    // Must come before the joins: the running search waits for it, and the queued ones wait for
    // that search.
    release = true;
    for (auto& t : commands) {
        t.join();
    }
    // The searches that waited all ran in the end; none was dropped from the queue.
    EXPECT_EQ(started.load(), 16);
}

TEST_F(ConnectorServeTest, StoppingEndsIdleConnectionsAtOnce) {
    const struct {
        const char* what;
        bool answeredOnce; // idle after a kept-alive answer, or before its first request
    } cases[] = {{"kept alive after an answer", true}, {"before its first request", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An idle time far beyond the hang guard below: a stop that waited for it would show.
        ConnectorHttpListener::Limits limits;
        // Ten minutes, 600000 ms, is ten times the 60 s guard, so a stop that sat out this
        // deadline could not pass as prompt.
        limits.headerDeadlineMs = 10 * 60 * 1000;
        StartServe(Answering("success"), limits);
        const int fd = LoopbackSocket::Connect(m_server->Port());
        ASSERT_GE(fd, 0);
        if (c.answeredOnce) {
            // The request is written by hand so that the test keeps the socket and decides when it
            // closes. This body is 23 bytes long, so the header says Content-Length: 23.
            const std::string body = "<request cname=\"ping\"/>";
            const std::string request =
                "POST /command/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "X-PLMCSA-Token: " +
                m_token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(request.size()));
            // Reads the answer to its end, so no bytes are left over. The later recv can then
            // report the close and not the rest of this answer.
            const std::string answer = ReadAnswer(fd);
            ASSERT_NE(answer.find("Connection: keep-alive"), std::string::npos) << answer;
            ASSERT_NE(answer.find("result=\"success\""), std::string::npos) << answer;
        }
        ASSERT_TRUE(Eventually([this] { return m_server->Port() > 0; }));
        // The stop joins the serve thread and could block, and a join has no time limit. Running
        // it on its own thread and waiting on the future lets the test notice a hang and still
        // clean up.
        std::promise<void> stopped;
        std::future<void> done = stopped.get_future();
        std::thread stopper([&] {
            StopServe();
            stopped.set_value();
        });
        // Generous hang guard: the stop must not need the client to close its connection.
        const bool stoppedAlone = done.wait_for(60s) == std::future_status::ready;
        bool closedByServe = false;
        // Looked at only after a finished stop, since this recv blocks and would hang as well if
        // the serve still held the connection open.
        if (stoppedAlone) {
            char byte = 0;
            closedByServe = ::recv(fd, &byte, 1, 0) <= 0;
        }
        ::close(fd); // releases a stop that waited for the client
        stopper.join();
        EXPECT_TRUE(stoppedAlone) << "the stop waited for the idle connection";
        EXPECT_TRUE(closedByServe) << "the serve left the connection open";
    }
}

TEST_F(ConnectorServeTest, ASecondServeRefusesAndLeavesTheFirstOnesPortFile) {
    StartServe(Answering("success"));
    const std::string before = TestTempDir::ReadText(PortFile());
    const ConnectorSettings settings = Settings();
    // Uses the same port file as the first serve, which is how it learns of the other. It runs on
    // the test thread because it is expected to refuse and return, not to serve.
    ConnectorServer second(Answering("success"), settings, ConnectorServer::Options{{}, false});
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Serve(), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("another connector serves"), std::string::npos) << err;
    // Unchanged text means that send still finds the first serve, and the send after it proves
    // that this serve still answers.
    EXPECT_EQ(TestTempDir::ReadText(PortFile()), before);
    EXPECT_EQ(Send(), 0);
    StopServe();
    EXPECT_EQ(m_serveStatus, 0);
    EXPECT_EQ(TestTempDir::Mode(PortFile()), -1); // the first removes its own file
}

TEST_F(ConnectorServeTest, AServeRemovesOnlyItsOwnPortFile) {
    StartServe(Answering("success"));
    // Someone else's file replaced it meanwhile: it stays.
    const std::string other = "1234 " + std::string(64, 'd') + "\n";
    // Port and token both differ from what the serve wrote, so on stopping it has to look at the
    // file's content; the path alone would make it delete another serve's entry.
    ASSERT_TRUE(SUCCEEDED(TAVPLMCSASystemUtils::WriteFileAtomic(PortFile(), other, 0600)));
    StopServe();
    EXPECT_EQ(TestTempDir::ReadText(PortFile()), other);
}

TEST_F(ConnectorServeTest, CancelWithoutAContentLengthCancels) {
    std::atomic<bool> running{false};
    std::atomic<bool> sawCancel{false};
    StartServe([&](const std::string& command, const KORIDOMDocument&, const std::string&) {
        running = true;
        // 4000 rounds of 5 ms are about 20 seconds, so a cancel that never arrives ends in a
        // failed check and not in a hang. The state is asked for again after the loop because the
        // loop may also end by its count.
        for (int i = 0; i < 4000 && !Cancelled(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        sawCancel = Cancelled();
        TAVPLMCSACommandResult out;
        out.responseText = Response(command, "failure");
        return out;
    });
    const ConnectorServeClient client = Client();
    std::thread command([&client] {
        KORHttpResponse response;
        client.Command("search", "<request cname=\"search\"/>", "", nullptr, response);
    });
    // The cancel must meet a running command, so it is not sent before the runner has started.
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    const int fd = LoopbackSocket::Connect(m_server->Port());
    ASSERT_GE(fd, 0);
    // Written by hand because the point is a POST with no length header at all, which a client
    // library may add. Connection: close lets the loop below read until the serve hangs up.
    const std::string raw =
        "POST /cancel HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nX-PLMCSA-Token: " +
        m_token + "\r\n\r\n";
    ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
    std::string answer;
    char chunk[512];
    ssize_t n = 0;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A search backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // The command is answered after its runner returns, so once this thread has ended sawCancel
    // holds its final value.
    command.join();
    EXPECT_TRUE(sawCancel.load());
}

TEST_F(ConnectorServeTest, RequestsWithoutTheTokenOrTooLargeAreRefused) {
    ConnectorHttpListener::Limits limits;
    limits.maxBodyBytes = 1024;
    StartServe(Answering("success"), limits);
    // The padding decides the size: the tags take 32 bytes, so 10 spaces make a 42-byte body and
    // 4096 make 4128, above the limit of 1024. The large one carries the right token, so its 413
    // can only come from the size.
    const struct {
        const char* name;
        std::string token;
        std::size_t bodyBytes;
        int status;
    } cases[] = {
        {"no token", "", 10, 401},
        {"wrong token", std::string(64, 'e'), 10, 401},
        {"too large", m_token, 4096, 413},
        {"right token", m_token, 10, 200},
    };
    for (const auto& c : cases) {
        KORHttpRequest request;
        request.method = "POST";
        request.url = "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/command/ping";
        request.body = "<request cname=\"ping\">" + std::string(c.bodyBytes, ' ') + "</request>";
        request.content_type = "application/xml";
        request.use_cookies = false;
        // Keeps the request direct even when the machine running the tests has a proxy configured.
        request.no_proxy = true;
        if (!c.token.empty()) {
            request.headers.Add("X-PLMCSA-Token", c.token);
        }
        KORHttpResponse response;
        // This checks only that an exchange took place. A refusal such as 401 is also a completed
        // exchange, and it shows in the status.
        ASSERT_TRUE(SUCCEEDED(KORHttpClient().Perform(request, response))) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
    }
}

TEST_F(ConnectorServeTest, SendWaitsAsLongAsTheCommandRuns) {
    // A client whose low-speed limit would give up after a second of silence.
    const KORHttpSettings saved = KORHttpClient::GetDefaultSettings();
    KORHttpSettings impatient = saved;
    impatient.low_speed_limit_bytes = 1;
    impatient.low_speed_time_s = 1;
    // Both limits, one second of silence and 1500 ms overall, are shorter than the 2500 ms the
    // command takes. A send that used the defaults for the command would give up before the
    // answer.
    impatient.timeout_ms = 1500;
    KORHttpClient::SetDefaultSettings(impatient);
    StartServe([](const std::string& command, const KORIDOMDocument&, const std::string&) {
        if (command != "progressstatus") {
            std::this_thread::sleep_for(2500ms);
        }
        TAVPLMCSACommandResult out;
        out.responseText = Response(command, "success");
        return out;
    });
    // Its progress is answered all along, so a second of silence allowed is enough.
    const int status = Send("search", {"--send-timeout", "1"});
    // The defaults apply to the whole process, so they are put back before the result is checked.
    KORHttpClient::SetDefaultSettings(saved);
    EXPECT_EQ(status, 0);
}

TEST_F(ConnectorServeTest, SendGivesUpOnAServeThatAnswersNothing) {
    using Answer = ConnectorHttpListener::Answer;
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    std::atomic<int> held{0};
    bool ended = false;
    int status = -1;
    std::string err;
    {
        // A serve that proves its token, then answers neither the command nor its progress.
        const std::string token = ConnectorTokenProof::NewNonce();
        ConnectorHttpListener hung(ConnectorHttpListener::Limits{});
        const int port = hung.Bind(0);
        ASSERT_GT(port, 0);
        std::string problem;
        ASSERT_TRUE(ConnectorPortFile::Write(PortFile(), port, token, problem)) << problem;
        std::thread serving([&] {
            hung.Run(nullptr, [&](const ConnectorHttpListener::Request& request) {
                if (request.path == "/hello") {
                    Answer answer = Answer::Text(200, "plmcsa-connector\n");
                    answer.headers.emplace_back(
                        "X-PLMCSA-Proof",
                        ConnectorTokenProof::Answer(token, request.Header("X-PLMCSA-Nonce")));
                    return answer;
                }
                // Counts requests that got past the opening question, which shows that send gave
                // up after handing something over and not before.
                ++held;
                std::unique_lock guard(lock);
                // The 120 s limit is twice the guard below, so this handler does not answer while
                // the test still waits for send to give up. The predicate keeps a spurious wake-up
                // from answering early.
                wake.wait_for(guard, 120s, [&] { return release; });
                return Answer::Text(503, "released\n");
            });
        });
        testing::internal::CaptureStderr();
        std::promise<int> outcome;
        std::future<int> result = outcome.get_future();
        std::thread send([&] { outcome.set_value(Send("search", {"--send-timeout", "1"})); });
        // Generous hang guard: send must give up by itself.
        ended = result.wait_for(60s) == std::future_status::ready;
        {
            // Set under the lock so that a handler between checking release and starting to wait
            // cannot miss the notification.
            std::lock_guard guard(lock);
            release = true;
        }
        wake.notify_all();
        send.join();
        status = result.get();
        err = testing::internal::GetCapturedStderr();
        // By now the handlers have been released and send has ended, so the listener can stop and
        // its thread be joined. The checks stand after this block because an early return from a
        // failed ASSERT would leave the threads unjoined.
        hung.Stop();
        serving.join();
    }
    ASSERT_TRUE(ended) << "send waited on a serve that answers nothing";
    EXPECT_EQ(status, ConnectorExitCode::NoAnswer);
    EXPECT_NE(err.find("answered nothing for 1 s"), std::string::npos) << err;
    EXPECT_GE(held.load(), 1) << "the command reached the serve";

    // The next attempt, on a serve that works, is answered.
    StartServe(Answering("success"));
    // The same one-second limit works with a serve that answers, and the port file left by the
    // silent one does not stand in the way.
    EXPECT_EQ(Send("search", {"--send-timeout", "1"}), ConnectorExitCode::Success);
}

TEST_F(ConnectorServeTest, CtrlCDuringSendCancelsTheCommand) {
    std::atomic<bool> running{false};
    std::atomic<bool> sawCancel{false};
    StartServe([&](const std::string& command, const KORIDOMDocument&, const std::string&) {
        // Progress is answered at once, so send keeps hearing from the serve and only the signal
        // can end its wait early.
        if (command == "progressstatus") {
            TAVPLMCSACommandResult out;
            out.responseText = Response(command, "success");
            return out;
        }
        running = true;
        for (int i = 0; i < 4000 && !Cancelled(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        sawCancel = Cancelled();
        TAVPLMCSACommandResult out;
        out.responseText = Response(command, "failure");
        out.result = E_PLMCSA_CANCELLED;
        return out;
    });
    std::atomic<int> status{-1};
    testing::internal::CaptureStderr();
    std::thread send([&] { status = Send("search"); });
    // The signal goes out only once the command runs, when send is waiting for its answer. Sent
    // before send had its own handling in place, SIGINT would by default end the whole test
    // process. It is aimed at the send thread so that the wait there is what gets interrupted.
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    ::pthread_kill(send.native_handle(), SIGINT);
    send.join();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(status.load(), 1);
}

TEST_F(ConnectorServeTest, SendExitsAfterTheResponsesResult) {
    // The exit status depends on both the result in the response text and the code of the call: 0
    // needs "success", and "failure" gives 1 even when the code is S_OK.
    const struct {
        const char* result;
        HRESULT code;
        int status;
    } cases[] = {
        {"success", S_OK, 0},
        {"failure", S_OK, 1}, // the server's failure, the command itself ran
        {"failure", E_FAIL, 1},
    };
    for (const auto& c : cases) {
        StartServe([&c](const std::string& command, const KORIDOMDocument&, const std::string&) {
            TAVPLMCSACommandResult out;
            out.responseText = Response(command, c.result);
            out.result = c.code;
            return out;
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(Send("search"), c.status) << c.result;
        testing::internal::GetCapturedStderr();
        // The next round assigns a new thread to m_serveThread, which would terminate the process
        // if the old one were not joined. It also ends the runner before the case it refers to
        // goes away.
        StopServe();
    }
}

} // namespace

// The serve parses a request once: a malformed one is answered 400 with the parser's reason
// and never reaches the runner; a well-formed one reaches it as parsed, and the serve goes on.
TEST_F(ConnectorServeTest, AMalformedRequestIsRefusedWithItsReasonAndNeverRun) {
    std::mutex lock;
    std::vector<std::string> ran; // the root's cname of every request the runner was handed
    StartServe([&](const std::string& command, const KORIDOMDocument& request, const std::string&) {
        std::lock_guard guard(lock);
        // Read from the parsed document, not from the command name, to show that the runner is
        // handed the request itself.
        ran.push_back(request.GetDocumentElement().GetAttribute("cname").str());
        TAVPLMCSACommandResult out;
        out.responseText = Response(command, "success");
        return out;
    });
    const ConnectorServeClient client = Client();
    for (const char* body :
         {"<request", "", "   ", "<request cname=\"search\"><a></request>", "not xml at all"}) {
        SCOPED_TRACE(body);
        KORHttpResponse response;
        // The call succeeds although the request is refused, because the refusal arrives as an
        // ordinary answer with status 400.
        ASSERT_TRUE(SUCCEEDED(client.Command("search", body, "", nullptr, response)));
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body.rfind("malformed request: ", 0), 0u) << response.body;
        // The bare prefix and newline are 20 characters, so a longer body has some reason from the
        // parser between them.
        EXPECT_GT(response.body.size(), std::string("malformed request: \n").size());
    }
    {
        // Held only within this block. The next command's runner takes the same lock, so keeping
        // it would leave both sides waiting for each other.
        std::lock_guard guard(lock);
        EXPECT_TRUE(ran.empty());
    }
    KORHttpResponse response;
    ASSERT_TRUE(SUCCEEDED(
        client.Command("search", "<request cname=\"search\"><query name=\"BOLT*\"/></request>", "",
                       nullptr, response)));
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("result=\"success\""), std::string::npos) << response.body;
    std::lock_guard guard(lock);
    // Exactly one entry: the five malformed requests left no trace, and the good one ran once.
    EXPECT_EQ(ran, std::vector<std::string>{"search"});
}
