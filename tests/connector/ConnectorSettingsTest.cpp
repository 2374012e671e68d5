// Where the connector's settings come from: flags, else the environment, else the config file.
#include "ConnectorSettings.h"
#include "ConnectorProgressBar.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Spreads the settings over the sources so that each value shows where it came from: tenant is in
// both the file and the environment, language only in the environment, the rest only in the file.
class ConnectorSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time from sharing one file.
        m_config = std::filesystem::temp_directory_path() /
                   ("plmcsa-settings-" + std::to_string(::getpid()) + ".conf");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Load reads it. The lines vary the spacing around "=" and carry both kinds of comment on
        // purpose.
        std::ofstream(m_config) << "# a comment\n"
                                   "server-url = http://from-file:1\n"
                                   "tenant = FILE  # trailing comment\n"
                                   "integration=KESTREL\n"
                                   "timeout = 17\n";
        ::setenv("PLMCSA_TENANT", "ENV", 1);
        ::setenv("PLMCSA_LANGUAGE", "de", 1);
    }
    void TearDown() override {
        ::unsetenv("PLMCSA_TENANT");
        ::unsetenv("PLMCSA_LANGUAGE");
        std::filesystem::remove(m_config);
    }
    std::filesystem::path m_config;
};

TEST_F(ConnectorSettingsTest, FlagsWinOverTheEnvironmentWhichWinsOverTheFile) {
    // Covers both ways to write a flag: --config takes the next argument as its value,
    // --tenant=FLAG carries its own. Taking them out leaves three of the six arguments.
    std::vector<std::string> args = {"run",           "--config", m_config.string(),
                                     "--tenant=FLAG", "ping",     "request.xml"};
    ConnectorSettings settings;
    std::string problem;
    ASSERT_TRUE(settings.Load(args, problem)) << problem;
    // The flags are taken out; the command and its arguments stay, in order.
    EXPECT_EQ(args, (std::vector<std::string>{"run", "ping", "request.xml"}));
    const TAVPLMCSAClientSettings client = settings.ToClientSettings();
    EXPECT_EQ(client.tenant.str(), "FLAG");
    EXPECT_EQ(client.language.str(), "de");
    EXPECT_EQ(client.serverUrl.str(), "http://from-file:1");
    EXPECT_EQ(client.integrationName.str(), "KESTREL");
    EXPECT_EQ(client.requestTimeoutSeconds, 17);
    // No source here sets this one, so 600 is the built-in default.
    EXPECT_EQ(client.jobTimeoutSeconds, 600);

    // With the flag gone, ENV has to win over the file's FILE. A fresh object keeps the earlier
    // flag from playing a part.
    std::vector<std::string> withoutFlag = {"--config", m_config.string(), "serve"};
    ConnectorSettings fromEnvironment;
    ASSERT_TRUE(fromEnvironment.Load(withoutFlag, problem)) << problem;
    EXPECT_EQ(fromEnvironment.ToClientSettings().tenant.str(), "ENV");
}

TEST_F(ConnectorSettingsTest, ProblemsAreOneClearLine) {
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"--server-url"}, "needs a value"},
        {{"--no-such-option", "x"}, "unknown option --no-such-option"},
        {{"--config", "/nonexistent/connector.conf"}, "cannot be read"},
    };
    for (const auto& c : cases) {
        // Load changes the list it is given, so it gets a copy of the constant case.
        std::vector<std::string> args = c.args;
        ConnectorSettings settings;
        std::string problem;
        EXPECT_FALSE(settings.Load(args, problem));
        EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

// The first two fields are bytes: 1048576 of 2097152 shows as 1.0/2.0 MiB. The third is the
// percentage, so 50 fills 5 of 10 cells, and the fourth is the number of files.
TEST(ConnectorProgressBar, RendersOnlyTheSixFieldProgressText) {
    EXPECT_EQ(ConnectorProgressBar::Render("1048576|2097152|50|3|0|0", 10),
              "[#####     ]  50%  1.0/2.0 MiB  3 files");
    // Text that does not have the six fields draws nothing, so a caller can pass on an empty
    // progress answer as it is.
    EXPECT_EQ(ConnectorProgressBar::Render("", 10), "");
    EXPECT_EQ(ConnectorProgressBar::Render("1|2|3", 10), "");
    // A percentage out of range is clamped, never drawn past the bar.
    EXPECT_EQ(ConnectorProgressBar::Render("0|0|250|0|0|0", 4),
              "[####] 100%  0.0/0.0 MiB  0 files");
}

} // namespace
