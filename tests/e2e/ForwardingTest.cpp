// The commands the server answers as they are, end to end against the simulator.
#include "E2EFixture.h"
#include "PluginHost.h"

namespace {

// The simulator runs with the demo data before each test. The requests are written by the tests
// themselves, because they differ from case to case.
class ForwardingTest : public E2EFixture {
protected:
    void SetUp() override {
        E2EFixture::SetUp();
        StartSimulator();
    }
};

TEST_F(ForwardingTest, EachCommandReturnsTheServersAnswer) {
    // A row holds the connector's command, the name under which the simulator counts it, the
    // request and a piece of the expected answer. The two names can differ: search arrives at the
    // server as handleSearchCommand.
    const struct {
        const char* command;
        const char* serverCommand;
        const char* request;
        const char* expected;
    } cases[] = {
        {"search", "handleSearchCommand",
         "<request cname=\"search\"><query name=\"BOLT-M8-004*\" type=\"Part\"/></request>",
         "name=\"BOLT-M8-0042\""},
        {"findobjects", "findObjects",
         "<request cname=\"findobjects\"><query name=\"ENGINE-ASM-*\" type=\"Assembly\"/>"
         "</request>",
         "name=\"ENGINE-ASM-001\""},
        {"getnlsforadmintypes", "getNLSForUPSAdminType",
         "<request cname=\"getnlsforadmintypes\" language=\"de\"><admintype name=\"Part\"/>"
         "</request>",
         "<admintype name=\"Part\""},
        {"uidefinition", "handleUIDefinitionCommand",
         "<request cname=\"uidefinition\"><uidefinition name=\"checkin\"/></request>",
         "<uidefinition name=\"checkin\""},
        {"changesettings", "changeSettings",
         "<request cname=\"changesettings\"><setting action=\"changelocale\" language=\"de\"/>"
         "</request>",
         "result=\"success\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string request =
            WriteRequest(std::string(c.command) + "/Request.xml", c.request);
        const CommandOutcome outcome = Connector({"run", c.command, request});
        // A fatal check, so a command that fails ends the loop and the later rows are not run.
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.err << outcome.out;
        EXPECT_NE(outcome.out.find("state=\"StateSuccessful\""), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find(c.expected), std::string::npos) << outcome.out;
        // The counter shows that the command reached the server. The quotes match the whole JSON
        // name, not a part of a longer one.
        EXPECT_NE(SimCounts().find(std::string("\"") + c.serverCommand + "\""), std::string::npos);
    }
}

// An empty result set must give exit status 0 and a count of 0, so a script can tell "nothing
// found" from a failed search.
TEST_F(ForwardingTest, ASearchThatFindsNothingIsStillASuccess) {
    const std::string request = WriteRequest(
        "Request.xml",
        "<request cname=\"search\"><query name=\"NO-SUCH-*\" type=\"Part\"/></request>");
    const CommandOutcome outcome = Connector({"run", "search", request});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("count=\"0\""), std::string::npos) << outcome.out;
}

// The settings command in-process, so the client context can be looked at afterwards.
class SettingsLocaleTest : public ForwardingTest {
protected:
    // Runs one changesettings request and returns the locale the client context holds afterwards.
    // It expects a succeeded HRESULT, and that includes the refused language "xx" below: there the
    // refusal shows in the unchanged locale, not in the result code.
    std::string RunSettings(PluginHost& host, const std::string& xml) {
        const std::string request = WriteRequest("settings/Request.xml", xml);
        const TAVPLMCSACommandResult result = host.Driver().RunFile("changesettings", request);
        EXPECT_TRUE(SUCCEEDED(result.result)) << result.problem.str();
        return host.Context()->GetClientLocale().str();
    }
};

TEST_F(SettingsLocaleTest, ALocaleChangeReachesTheClientContextOnlyWhenItSucceeded) {
    ConnectorSettings settings;
    // No --plugin flag is needed here, because the plug-in path goes straight to host.Load.
    std::vector<std::string> args = {"--config", m_config, "--server-url", ServerUrl()};
    std::string problem;
    ASSERT_TRUE(settings.Load(args, problem)) << problem;
    // One host serves the whole test, so the "de" set by the first request is still there for the
    // later checks. The settings are loaded first, then the plug-in, and Start comes last.
    PluginHost host;
    ASSERT_TRUE(host.Load(PLMCSA_PLUGIN_PATH, problem)) << problem;
    ASSERT_TRUE(host.Start(settings, problem)) << problem;

    EXPECT_EQ(RunSettings(host, "<request cname=\"changesettings\"><setting "
                                "action=\"changelocale\" language=\"de\"/></request>"),
              "de");
    // The simulator refuses an unknown language: the locale stays.
    EXPECT_EQ(RunSettings(host, "<request cname=\"changesettings\"><setting "
                                "action=\"changelocale\" language=\"xx\"/></request>"),
              "de");
    // A server that fails the command leaves the locale too.
    AddFault("changeSettings", "http500");
    // RunSettings cannot be used for this request, since it expects success and here the result
    // must be a failure.
    const std::string request = WriteRequest(
        "settings/Request.xml",
        "<request cname=\"changesettings\"><setting action=\"changelocale\" language=\"fr\"/>"
        "</request>");
    EXPECT_TRUE(FAILED(host.Driver().RunFile("changesettings", request).result));
    // The request asked for "fr", so "de" proves that the failed command changed nothing.
    EXPECT_EQ(host.Context()->GetClientLocale().str(), "de");
}

} // namespace
