// plmcsa-connector serve and send: the token, the limits, and quick commands answered while
// a long one runs.
#include "E2EFixture.h"

#include "net/KORHttpClient.h"

#include <fstream>
#include <future>
#include <sys/stat.h>

namespace {

// Starts the simulator but not the service, since the tests need different flags for serve or none
// at all. Once StartServe has run, Post talks to the service directly, while Connector with "send"
// goes through the port file.
class ServeTest : public E2EFixture {
protected:
    void SetUp() override {
        E2EFixture::SetUp();
        StartSimulator();
        m_request = WriteRequest(
            "Request.xml",
            "<request cname=\"search\"><query name=\"BOLT-*\" type=\"Part\"/></request>");
    }
    void StartServe(const std::vector<std::string>& extra = {}) {
        // Port 0 lets the system pick a free port, so callers must ask m_serve.Port() for the real
        // one. ConnectorArgs already names the port file that PortFile returns.
        std::vector<std::string> args = {"serve", "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(m_serve.Start(ConnectorArgs(args)));
        ASSERT_GT(m_serve.Port(), 0) << m_serve.FirstLine();
    }
    std::string PortFile() const { return (m_dir / "connector.port").string(); }
    // The port file holds the port and then the token, parted by white space, so the port is read
    // first to get past it. If the file is missing the result is empty, and Post then sends no
    // token.
    std::string Token() const {
        std::ifstream in(PortFile());
        int port = 0;
        std::string token;
        in >> port >> token;
        return token;
    }
    KORHttpResponse Post(const std::string& path, const std::string& body,
                         const std::string& token) {
        KORHttpRequest request;
        request.method = "POST";
        request.url = "http://127.0.0.1:" + std::to_string(m_serve.Port()) + path;
        request.body = body;
        request.content_type = "application/xml";
        request.use_cookies = false;
        // 30 seconds leaves ample room for the search that is held back for 3 seconds further
        // down.
        request.timeout_ms = 30000;
        request.headers = CloseAfterwards();
        // An empty token leaves the header out entirely, so a missing token and a wrong one can be
        // tested apart.
        if (!token.empty()) {
            request.headers.Add("X-PLMCSA-Token", token);
        }
        KORHttpResponse response;
        KORHttpClient().Perform(request, response);
        return response;
    }
    void TearDown() override {
        // The service goes first, while the simulator it talks to and the folder with its port
        // file still exist.
        m_serve.Stop();
        E2EFixture::TearDown();
    }
    ChildProcess m_serve;
    std::string m_request;
};

TEST_F(ServeTest, SendRunsCommandsAndWritesResponseBesideTheRequest) {
    StartServe();
    struct stat info {};
    ASSERT_EQ(::stat(PortFile().c_str(), &info), 0);
    // The mask keeps the permission bits. 0600 lets only the owner read or write the file, which
    // matters because it holds the token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const CommandOutcome outcome = Connector({"send", "search", m_request});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("BOLT-M8-0042"), std::string::npos);
    EXPECT_EQ(ReadFile(m_dir / "Response.xml") + "\n", outcome.out);

    // A failing command gives a non-zero exit and the service goes on.
    AddFault("handleSearchCommand", "http500");
    EXPECT_EQ(Connector({"send", "search", m_request}).exitStatus, 1);
    EXPECT_EQ(Connector({"send", "ping", m_request}).exitStatus, 0);

    // SIGTERM stops it cleanly and removes the port file.
    EXPECT_EQ(m_serve.Stop(), 0);
    // A non-zero result from stat means here that the file is gone.
    EXPECT_NE(::stat(PortFile().c_str(), &info), 0);
}

TEST_F(ServeTest, RequestsWithoutTheRightTokenAreRefused) {
    StartServe();
    EXPECT_EQ(Post("/command/ping", "<request/>", "").status, 401);
    std::string wrong = Token();
    // The first character becomes "b" if it was "a" and "a" otherwise, so it differs in either
    // case while the length stays right. The shortened token below tests the length instead. Both
    // need a token that is not empty.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(Post("/command/ping", "<request/>", wrong).status, 401);
    EXPECT_EQ(Post("/command/ping", "<request/>", Token().substr(1)).status, 401);
    EXPECT_EQ(Post("/command/ping", "<request/>", Token()).status, 200);

    // send with a port file whose token the listener does not hold: the listener cannot
    // prove it holds it, so send names the file stale and sends nothing; one line, exit 2.
    const std::string port = std::to_string(m_serve.Port());
    // Writing to the existing file replaces its text but leaves its permission bits at 0600. The
    // port is the real one, so just the token is wrong.
    std::ofstream(PortFile()) << port << " " << wrong << "\n";
    const CommandOutcome outcome = Connector({"send", "ping", m_request});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find("is stale"), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

TEST_F(ServeTest, SendWithoutAServeSaysSoInOneLine) {
    // No serve has run in this folder, so there is no port file yet. The second half writes one
    // that points to a port where nothing answers, and expects a different message.
    CommandOutcome outcome = Connector({"send", "ping", m_request});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find("no connector is serving"), std::string::npos) << outcome.err;

    // A port file left by a serve that is gone.
    std::ofstream(PortFile()) << "9 " << std::string(64, 'a') << "\n";
    ::chmod(PortFile().c_str(), 0600);
    outcome = Connector({"send", "ping", m_request});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find("is stale: nothing answers"), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

TEST_F(ServeTest, OversizedAndMalformedRequestsAreRejectedAndServiceStaysUp) {
    StartServe({"--max-request-bytes", "2048"});
    // The body is 9 + 4096 + 10 = 4115 bytes, over the limit of 2048, and it is well-formed, so
    // size is the one reason to refuse it.
    const std::string big = "<request>" + std::string(4096, 'x') + "</request>";
    EXPECT_EQ(Post("/command/search", big, Token()).status, 413);
    EXPECT_EQ(Post("/command/search", "<request", Token()).status, 400);
    EXPECT_EQ(Post("/command/search", "", Token()).status, 400);
    EXPECT_EQ(Post("/command/ping", "<request/>", Token()).status, 200);
}

TEST_F(ServeTest, PingIsAnsweredWhileALongCommandRuns) {
    StartServe();
    // 3000 ms is long enough for the ping to overtake the search and still below the --timeout 5
    // that serve was started with, so the search can succeed in the end.
    AddFault("handleSearchCommand", "delay", 1, 3000);
    // launch::async forces a thread of its own. A deferred call would not send the search before
    // get(), and the wait below would run out.
    auto longCommand = std::async(std::launch::async, [this] {
        return Post("/command/search", ReadFile(m_request), Token());
    });
    // Wait until the simulator has the search in hand.
    for (int i = 0; i < 200 && SimCounts().find("\"handleSearchCommand\"") == std::string::npos;
         ++i) {
        // At most 200 rounds of 10 ms, so about 2 seconds plus the time for the queries
        // themselves.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const KORHttpResponse ping = Post("/command/ping", "<request/>", Token());
    EXPECT_EQ(ping.status, 200);
    EXPECT_NE(ping.body.find("result=\"success\""), std::string::npos);
    // The ping came back while the search was still running.
    EXPECT_EQ(longCommand.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // get() waits for the delayed search, which must still bring its full answer after the ping
    // was served.
    const KORHttpResponse search = longCommand.get();
    EXPECT_EQ(search.status, 200);
    EXPECT_NE(search.body.find("BOLT-M8-0042"), std::string::npos);
}

} // namespace
