// What the connector reads from a user and writes to a terminal: session script lines,
// numeric settings, exit codes and escaped terminal text.
#include "ConnectorExitCode.h"
#include "ConnectorScriptLine.h"
#include "ConnectorSettings.h"
#include "ConnectorTerminalText.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectorScriptLine, TheRequestPathIsTheRestOfTheLineOrQuoted) {
    using Kind = ConnectorScriptLine::Kind;
    const struct {
        const char* line;
        Kind kind;
        const char* command;
        const char* request;
    } cases[] = {
        {"", Kind::Nothing, "", ""},
        {"   \t", Kind::Nothing, "", ""},
        {"# search a.xml", Kind::Nothing, "", ""},
        {"  #indented comment", Kind::Nothing, "", ""},
        {"search a.xml", Kind::Command, "search", "a.xml"},
        {"search  My Requests/a b.xml  ", Kind::Command, "search", "My Requests/a b.xml"},
        {"search\t/work/x y/Request.xml\r", Kind::Command, "search", "/work/x y/Request.xml"},
        {"search \"quoted path/a b.xml\"", Kind::Command, "search", "quoted path/a b.xml"},
        {"search", Kind::Problem, "search", ""},
        {"search \"unclosed", Kind::Problem, "search", ""},
        {"search \"\"", Kind::Problem, "search", ""},
    };
    for (const auto& c : cases) {
        const ConnectorScriptLine parsed = ConnectorScriptLine::Parse(c.line);
        EXPECT_EQ(parsed.kind, c.kind) << c.line;
        // A Problem row still has its command word compared, so the parser must fill it in before
        // it fails on the path.
        if (c.kind != Kind::Nothing) {
            EXPECT_EQ(parsed.command, c.command) << c.line;
        }
        // The request column of Problem rows is not compared; only a Command promises a path.
        if (c.kind == Kind::Command) {
            EXPECT_EQ(parsed.request, c.request) << c.line;
        }
        if (c.kind == Kind::Problem) {
            EXPECT_FALSE(parsed.problem.empty()) << c.line;
        }
    }
}

// The whole value must be a number: a unit, a fraction or a leading blank refuses it.
// 99999999999999999999 does not fit into 64 bits and must be refused, not wrapped. The lower bound
// belongs to the flag: 0 is accepted for --port but not for the timeouts or --max-request-bytes.
// 65536 is one above the highest TCP port.
TEST(ConnectorSettingsNumbers, ANumberThatCannotBeReadOrIsOutOfRangeIsAnErrorNamingIt) {
    const struct {
        const char* flag;
        const char* value;
        bool accepted;
    } cases[] = {
        {"--timeout", "120", true},
        {"--timeout", "abc", false},
        {"--timeout", "2.5", false},
        {"--timeout", "-5", false},
        {"--timeout", "120s", false},
        {"--timeout", " 12", false},
        {"--timeout", "0", false},
        {"--timeout", "99999999999999999999", false},
        {"--connect-timeout", "0", false},
        {"--connect-timeout", "5", true},
        {"--job-timeout", "0", false},
        {"--job-timeout", "3600", true},
        {"--port", "0", true},
        {"--port", "65536", false},
        {"--max-request-bytes", "-1", false},
        {"--max-request-bytes", "0", false},
        {"--max-request-bytes", "1048576", true},
    };
    for (const auto& c : cases) {
        // /dev/null reads as an empty configuration file, so the flag under test decides the
        // outcome.
        std::vector<std::string> args = {"--config", "/dev/null", c.flag, c.value, "run"};
        // Fresh settings for each row keep an accepted value from carrying over into the next one.
        ConnectorSettings settings;
        std::string problem;
        EXPECT_EQ(settings.Load(args, problem), c.accepted) << c.flag << " " << c.value;
        if (!c.accepted) {
            EXPECT_NE(problem.find(c.flag), std::string::npos) << problem;
            // The message must stay on one line.
            EXPECT_EQ(problem.find('\n'), std::string::npos);
        }
    }
}

TEST(ConnectorSettingsNumbers, TheEnvironmentIsCheckedLikeAFlag) {
    ::setenv("PLMCSA_TIMEOUT", "30x", 1);
    std::vector<std::string> args = {"--config", "/dev/null", "run"};
    ConnectorSettings settings;
    std::string problem;
    // EXPECT rather than ASSERT: a failure here must not skip the unsetenv below, or the bad value
    // would stay in the process for later tests.
    EXPECT_FALSE(settings.Load(args, problem));
    ::unsetenv("PLMCSA_TIMEOUT");
    EXPECT_NE(problem.find("PLMCSA_TIMEOUT"), std::string::npos) << problem;
}

// Status 0 takes both S_OK from the handler and a result of "success" or "request" in the document
// element. E_FAIL gives 1 even beside result="success", and a missing result or unreadable text
// gives 1 too.
TEST(ConnectorExitCode, FollowsTheResponsesResultForEveryCommand) {
    const struct {
        const char* response;
        HRESULT result;
        int status;
        const char* problem;
    } cases[] = {
        {"<response cname=\"search\" result=\"success\"/>", S_OK, 0, ""},
        // A server job that failed: the handler ran, the answer is a failure.
        {"<response cname=\"checkinEx\" result=\"failure\"><error code=\"0x80004005\">"
         "<![CDATA[metadata job failed]]></error></response>",
         S_OK, 1, "metadata job failed"},
        {"<response cname=\"checkinEx\" result=\"failure\"/>", E_FAIL, 1, ""},
        {"<response cname=\"x\" result=\"success\"/>", E_FAIL, 1, ""},
        // A check-out warning asks the user; the follow-up answers it.
        {"<response result=\"request\" cname=\"checkoutEx\" action=\"fileSizeCheck\"/>", S_OK, 0,
         ""},
        {"<response result=\"request\" cname=\"checkoutEx\"/>", E_FAIL, 1, ""},
        {"<response cname=\"x\"/>", S_OK, 1, "names no result"},
        {"", E_FAIL, 1, "not readable"},
        // Told by the document element, whatever comes before it or is quoted in it.
        {"<?xml version=\"1.0\"?>\n<!-- answer -->\n<response cname=\"search\" "
         "result=\"success\" note=\"a > b\"><info/></response>",
         S_OK, 0, ""},
        {"<response note='result=\"success\"' result=\"failure\"/>", S_OK, 1, ""},
        {"<response cname=\"x\" result=\"failure\" note=\"result=&quot;success&quot;\"/>", S_OK, 1,
         ""},
        {"<response result=\"success\"", S_OK, 1, "not readable"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(ConnectorExitCode::ForResponse(c.response, c.result, problem), c.status)
            << c.response;
        // An empty expected text is found at position 0 of every string, so those rows check the
        // status alone.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// Escaping goes byte by byte, as \x and two lowercase hex digits, while valid UTF-8 such as the ü
// passes unchanged. The bytes c2 9b are well-formed UTF-8 but encode the control character U+009B,
// so both are escaped. e2 82 begins a three-byte sequence that the text ends too early to
// complete. Line breaks are escaped as well, so the shown text cannot start a new line.
TEST(ConnectorTerminalText, EscapesControlCharactersAndInvalidBytes) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text, ümlaut", "plain text, ümlaut"},
        {"bell\x07 escape\x1b[2J", "bell\\x07 escape\\x1b[2J"},
        {"line\nbreak\r", "line\\x0abreak\\x0d"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectorTerminalText::Escape(c.text), c.shown);
    }
}

} // namespace
