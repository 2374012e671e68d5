// Faults of the platform end each command within its timeout with a failure that names the
// cause; the next command works again.
#include "E2EFixture.h"

namespace {

// Each test starts with a running simulator and a search request directly in the scratch folder,
// so the connector's Response.xml lands in m_dir as well.
class FaultTest : public E2EFixture {
protected:
    void SetUp() override {
        // The base SetUp creates m_dir, which StartSimulator and WriteRequest both build on.
        E2EFixture::SetUp();
        StartSimulator();
        m_request = WriteRequest(
            "Request.xml",
            "<request cname=\"search\"><query name=\"BOLT-*\" type=\"Part\"/></request>");
    }
    std::string m_request;
};

TEST_F(FaultTest, EachFaultEndsInAFailureNamingItsCause) {
    // The first column is the fault the simulator is told to play, the second a piece of text the
    // failure must contain.
    const struct {
        const char* kind;
        const char* named;
    } cases[] = {
        {"http500", "HTTP 500"},
        {"drop", "bytes remaining to read"},
        {"malformed", "not a response envelope"},
        {"hang", "did not finish within 1 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        AddFault("handleSearchCommand", c.kind);
        // This --job-timeout 1 comes after the fixture's 3, which is why the hang case expects the
        // words "within 1 seconds".
        const CommandOutcome outcome =
            Connector({"--job-timeout", "1", "run", "search", m_request});
        EXPECT_EQ(outcome.exitStatus, 1) << outcome.out;
        EXPECT_NE(outcome.out.find("result=\"failure\""), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find(c.named), std::string::npos) << outcome.out;
        // Standard output is the response plus one newline, and the file lacks that newline.
        EXPECT_EQ(ReadFile(m_dir / "Response.xml") + "\n", outcome.out);

        // The fault was used up: the same command works again.
        const CommandOutcome again = Connector({"run", "search", m_request});
        EXPECT_EQ(again.exitStatus, 0) << again.out;
    }
}

TEST_F(FaultTest, AServerThatIsNotRunningIsAFailureNamingTheConnection) {
    m_sim.Stop();
    const CommandOutcome outcome = Connector({"run", "search", m_request});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.out.find("result=\"failure\""), std::string::npos) << outcome.out;
    // Leaving out the first letter matches both "Connect" and "connect".
    EXPECT_NE(outcome.out.find("onnect"), std::string::npos) << outcome.out;
}

TEST_F(FaultTest, AnAnswerSlowerThanTheTimeoutIsAFailure) {
    // An answer after 4000 ms would fit the fixture's --timeout 5 but not the --timeout 1 given
    // below.
    AddFault("handleSearchCommand", "delay", 1, 4000);
    const CommandOutcome outcome = Connector({"--timeout", "1", "run", "search", m_request});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.out.find("result=\"failure\""), std::string::npos) << outcome.out;
}

TEST_F(FaultTest, TheTraceShowsTheFailedStepAndItsResult) {
    AddFault("handleSearchCommand", "http500");
    const std::string traceFile = (m_dir / "trace.log").string();
    const CommandOutcome outcome = Connector({"--trace", traceFile, "run", "search", m_request});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string trace = ReadFile(traceFile);
    EXPECT_NE(trace.find("> TAVPLMCSACmdHdlr::ExecuteCommand"), std::string::npos) << trace;
    // 0x80004005 is E_FAIL, the general failure HRESULT. The lines with ">" and "<" mark entry to
    // and return from the same call.
    EXPECT_NE(trace.find("< TAVPLMCSACmdHdlr::ExecuteCommand result 0x80004005"), std::string::npos)
        << trace;
    // The trace goes to its file, never to standard output.
    EXPECT_EQ(outcome.out.find("TAVPLMCSA"), std::string::npos);
}

} // namespace
