// plmcsa-connector run: one command in a fresh process, through the loaded plug-in.
#include "E2EFixture.h"

namespace {

// None of these tests starts a simulator, so ConnectorArgs passes its fallback server address.
// What is checked here, ping included, has to work without a server.
class RunCommandTest : public E2EFixture {};

// Takes off the newlines at the end and leaves inner ones alone: "a\nb\n\n" becomes "a\nb". Text
// made of newlines alone becomes empty.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

TEST_F(RunCommandTest, PingAnswersThroughTheLoadedPlugin) {
    const std::string request = WriteRequest("ping/Request.xml", "<request cname=\"ping\"/>");
    const CommandOutcome outcome = Connector({"run", "ping", request});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("result=\"success\""), std::string::npos) << outcome.out;
    // A successful command must leave standard error empty, so that output there can be read as a
    // problem.
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    // Response.xml beside the request holds exactly the response text.
    EXPECT_EQ(ReadFile(m_dir / "ping" / "Response.xml"), Trimmed(outcome.out));
}

// One row of the table below. When fileName is null, content is not used and no request file is
// written.
struct BadRequest {
    const char* label;
    const char* command;
    const char* fileName; // nullptr: the request file does not exist
    const char* content;
    const char* named; // what the failure must name
};

TEST_F(RunCommandTest, BadRequestsGetOneClearLineAndAFailureResponse) {
    // The last two rows carry well-formed XML, so their failure can come only from the command
    // name. "Ping" is refused although "ping" exists: names are compared with their case.
    const BadRequest cases[] = {
        {"missing file", "ping", nullptr, nullptr, "does not exist"},
        {"empty file", "ping", "Request.xml", "", "is empty"},
        {"not XML", "ping", "Request.xml", "this is no XML", "not a valid request"},
        {"only a DOCTYPE trick", "ping", "Request.xml",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><request>&x;</request>",
         "not a valid request"},
        {"unknown command", "frobnicate", "Request.xml", "<request/>", "unknown command"},
        {"case variant of a known command", "Ping", "Request.xml", "<request/>",
         "unknown command \"Ping\""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own folder, case0, case1 and so on, because the listing further down
        // must show the files of this case alone.
        const std::string folder = "case" + std::to_string(index++);
        // For a missing file the comma expression creates the folder and then yields the path of a
        // file that is not there. The folder itself must exist, as Response.xml is expected in it
        // and directory_iterator throws on a folder that does not exist.
        const std::string request = c.fileName
                                        ? WriteRequest(folder + "/" + c.fileName, c.content)
                                        : (std::filesystem::create_directories(m_dir / folder),
                                           (m_dir / folder / "Missing.xml").string());
        const CommandOutcome outcome = Connector({"run", c.command, request});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_NE(outcome.err.find(c.named), std::string::npos) << outcome.err;
        // Exactly one newline means one complete line, with no second message and no stack of
        // causes.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_NE(outcome.out.find("result=\"failure\""), std::string::npos) << outcome.out;
        // Nothing is written but Response.xml (and the request that was there).
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / folder)) {
            files.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, so both lists are sorted before they are
        // compared.
        std::sort(files.begin(), files.end());
        std::vector<std::string> expected = {"Response.xml"};
        // With a request file the folder must hold Request.xml and Response.xml; for the missing
        // file it must hold Response.xml alone.
        if (c.fileName) {
            expected.insert(expected.begin(), c.fileName);
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(files, expected);
    }
}

TEST_F(RunCommandTest, APluginThatCannotServeIsNamedInOneLine) {
    const std::string request = WriteRequest("Request.xml", "<request/>");
    // The path is a std::string because two rows build it at run time, and a plain pointer into a
    // temporary would dangle. The last row hands over the request file, which exists but is no
    // shared library.
    const struct {
        std::string path;
        const char* named;
    } cases[] = {
        {(m_dir / "nothing-here.so").string(), "does not exist"},
        {PLMCSA_NOT_A_PLUGIN_PATH, "is not a connector plug-in"},
        {request, "cannot be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> argv = ConnectorArgs({"run", "ping", request});
        // The index follows from the order in ConnectorArgs: program 0, --config 1, its value 2,
        // --plugin 3, its value 4. A setting added in front of --plugin there would make this line
        // replace the wrong argument.
        argv[4] = c.path; // the --plugin value
        const CommandOutcome outcome = ChildProcess::Run(argv);
        // Status 2 means that the command could not be run at all, while a command that ran and
        // failed gives 1.
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_NE(outcome.err.find(c.path), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find(c.named), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

TEST_F(RunCommandTest, HelpListsEverySetting) {
    const CommandOutcome outcome = Connector({"--help"});
    ASSERT_EQ(outcome.exitStatus, 0);
    // The list is kept by hand, so a new setting is checked only after its name is added here.
    for (const char* name : {"--server-url", "PLMCSA_SERVER_URL", "--registry-url", "--tenant",
                             "--concourse-url", "--integration", "--language", "--install-dir",
                             "--trace", "--plugin", "--timeout", "--port-file", "--config"}) {
        EXPECT_NE(outcome.out.find(name), std::string::npos) << name;
    }
}

} // namespace

namespace {

// Has no SetUp of its own, so the test starts the simulator itself.
class ExitStatusTest : public E2EFixture {};

// The exit status follows the response's result, the same for every command and for run,
// send and session: a server job that fails is a failure like a commit that fails.
TEST_F(ExitStatusTest, AServerFailureExitsOneForRunAndSession) {
    StartSimulator();
    const std::string request =
        WriteRequest("search/Request.xml",
                     "<request cname=\"search\"><query name=\"BOLT-*\" type=\"Part\"/></request>");
    // The "job" row expects 0, so a connector that answered 1 to every fault kind would not pass.
    const struct {
        const char* kind;
        int status;
    } cases[] = {
        {"jobfail", 1},
        {"http500", 1},
        {"job", 0},
    };
    for (const auto& c : cases) {
        AddFault("handleSearchCommand", c.kind);
        const CommandOutcome run = Connector({"run", "search", request});
        EXPECT_EQ(run.exitStatus, c.status) << c.kind << ": " << run.out << run.err;
        // The run above used up the first fault, so the session needs one of its own. Without it
        // the session would meet a healthy server and exit with 0.
        AddFault("handleSearchCommand", c.kind);
        // A session script has one command per line, here the command name, a space and the
        // request path.
        const std::string script = WriteRequest("script.txt", "search " + request + "\n");
        const CommandOutcome session = Connector({"session", script});
        EXPECT_EQ(session.exitStatus, c.status) << c.kind << ": " << session.out << session.err;
    }
}

} // namespace
