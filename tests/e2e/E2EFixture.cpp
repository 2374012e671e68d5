/*
 * Gives a test its own scratch folder and an almost empty config file, starts the simulator when
 * asked and runs the connector as a child process. SetUp has to come first, because the folder it
 * makes also holds the simulator's sub-folder, the request files and the port file. Connector
 * builds its command line in ConnectorArgs, which looks at the simulator's port at that moment, so
 * StartSimulator must come before a command that needs a server. TearDown stops the simulator
 * before the folder is removed.
 */
#include "E2EFixture.h"

#include "net/KORHttpClient.h"

#include <fstream>
#include <random>
#include <sstream>

KORHttpHeaders E2EFixture::CloseAfterwards() {
    // No connection is left open to the servers, so they stop at once.
    KORHttpHeaders headers;
    headers.Add("Connection", "close");
    return headers;
}

void E2EFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device random;
    // The random number keeps two runs of the same test in separate folders.
    m_dir = std::filesystem::temp_directory_path() /
            ("plmcsa-e2e-" + std::string(info->name()) + "-" + std::to_string(random()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_config = (m_dir / "connector.conf").string();
    std::ofstream(m_config) << "# empty: the tests pass every setting as a flag\n";
}

void E2EFixture::TearDown() {
    m_sim.Stop();
    // With an error_code a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

void E2EFixture::StartSimulator(const std::vector<std::string>& extra) {
    // A failed ASSERT leaves just this function. Called from SetUp it still makes GoogleTest skip
    // the test body.
    ASSERT_TRUE(m_sim.Start(extra, m_dir / "sim"))
        << "the simulator did not start: " << m_sim.FirstLine();
}

std::string E2EFixture::ServerUrl() const {
    return m_sim.Url();
}

std::string E2EFixture::WriteRequest(const std::string& name, const std::string& xml) {
    const auto path = m_dir / name;
    // The name may carry a sub-folder, as in ping/Request.xml, and ofstream creates no folders.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << xml;
    return path.string();
}

// A file that cannot be opened reads as an empty string.
std::string E2EFixture::ReadFile(const std::filesystem::path& path) const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> E2EFixture::ConnectorArgs(const std::vector<std::string>& args) const {
    // The tests' own arguments go last, so a repeated flag such as --timeout 1 follows the default
    // 5 and is expected to win.
    std::vector<std::string> argv = {PLMCSA_CONNECTOR_PATH,
                                     "--config",
                                     m_config,
                                     "--plugin",
                                     PLMCSA_PLUGIN_PATH,
                                     "--server-url",
                                     m_sim.Port() > 0 ? ServerUrl() : "http://127.0.0.1:9",
                                     "--timeout",
                                     "5",
                                     "--job-timeout",
                                     "3",
                                     "--port-file",
                                     (m_dir / "connector.port").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

CommandOutcome E2EFixture::Connector(const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit) {
    return ChildProcess::Run(ConnectorArgs(args), limit);
}

void E2EFixture::AddFault(const std::string& target, const std::string& kind, int times,
                          int delayMs) {
    ASSERT_EQ(m_sim.AddFault(
                  {{"target", target}, {"kind", kind}, {"times", times}, {"delay_ms", delayMs}}),
              200);
}

std::string E2EFixture::SimCounts() {
    const nlohmann::json counts = m_sim.Counts();
    return counts.is_null() ? std::string() : counts.dump();
}
