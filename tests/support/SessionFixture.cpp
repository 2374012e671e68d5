/*
 * Gives each test a scratch folder and a simulator process of its own, with the plug-in host
 * living in the test process. SetUp also clears the cookie store and turns on trace capture, both
 * reached through static calls and so not bound to one fixture object. A test must call StartHost
 * or StartHostWith before Run or Login, which use m_host without a check. TearDown takes things
 * down in dependency order: host, simulator, folder.
 */
#include "support/SessionFixture.h"

#include "ConnectorSettings.h"
#include "core/KORTraceSink.h"
#include "net/KORSysSetCookie.h"

#include <fstream>
#include <random>
#include <sstream>

void SessionFixture::SetUp() {
    std::random_device random;
    // The random number keeps test processes that run side by side out of each other's folders.
    m_dir = std::filesystem::temp_directory_path() / ("plmcsa-session-" + std::to_string(random()));
    std::filesystem::create_directories(m_dir);
    std::ofstream(m_dir / "connector.conf") << "\n";
    // When this fails, GoogleTest skips the test body but still calls TearDown, which therefore
    // has to cope with a host that was never made.
    ASSERT_TRUE(m_sim.Start({"--seed", SimSeed()}, m_dir / "sim"))
        << "the simulator did not start: " << m_sim.FirstLine();
    KORSysSetCookie::Clear();
    KORTraceSink::CaptureForTest(true);
}

void SessionFixture::TearDown() {
    // The host goes first, while the simulator still runs and the folder still exists.
    m_host.reset();
    KORTraceSink::CaptureForTest(false);
    KORSysSetCookie::Clear();
    // The connector's pooled connections stay open, and the simulator would wait for them up
    // to its read timeout; its data goes with the test, so a short grace serves.
    m_sim.Stop(std::chrono::milliseconds(100));
    // With an error code remove_all does not throw, so leftovers in the folder do not fail the
    // test.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

void SessionFixture::StartHost(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "--server-url",   ServerUrl(),
        "--registry-url", ServerUrl(),
        "--tenant",       "T1",
        "--integration",  "KESTREL",
        "--install-dir",  std::string(PLMCSA_EXAMPLES_DIR) + "/install",
        "--timeout",      "3",
        "--trace",        "stderr"};
    args.insert(args.end(), extra.begin(), extra.end());
    StartHostWith(args);
}

void SessionFixture::StartHostWith(const std::vector<std::string>& settingArgs) {
    std::vector<std::string> args = {"--config", (m_dir / "connector.conf").string()};
    args.insert(args.end(), settingArgs.begin(), settingArgs.end());
    ConnectorSettings settings;
    std::string problem;
    // A failed ASSERT leaves only this function. The test that called it goes on unless it checks
    // HasFatalFailure, and m_host may then be null or not started.
    ASSERT_TRUE(settings.Load(args, problem)) << problem;
    m_host = std::make_unique<PluginHost>();
    ASSERT_TRUE(m_host->Load(PLMCSA_PLUGIN_PATH, problem)) << problem;
    ASSERT_TRUE(m_host->Start(settings, problem)) << problem;
    KORTraceSink::CaptureForTest(true); // Start chose a sink; the tests read the trace
}

TAVPLMCSACommandResult SessionFixture::Run(const std::string& command, const std::string& xml) {
    // Counting up before use makes the first folder "request1". A folder for each run keeps the
    // files of earlier commands intact.
    const auto folder = m_dir / ("request" + std::to_string(++m_requests));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Request.xml") << xml;
    m_lastFolder = folder.string();
    return m_host->Driver().RunFile(command, (folder / "Request.xml").string());
}

TAVPLMCSACommandResult SessionFixture::Login(const std::string& user, const std::string& password,
                                             const std::string& flags) {
    // flags is pasted right behind the cname attribute, so it must begin with a space and hold
    // whole attributes, as in " a=\"1\"".
    return Run("loginEx", "<request cname=\"loginEx\"" + flags + "><credentials username=\"" +
                              user + "\" password=\"" + password + "\"/></request>");
}

void SessionFixture::SimPost(const std::string& path, const std::string& json) {
    std::string answer;
    ASSERT_EQ(m_sim.Post(path, json, &answer), 200) << answer;
}

void SessionFixture::AddFault(const std::string& target, const std::string& kind, int times) {
    ASSERT_EQ(m_sim.AddFault({{"target", target}, {"kind", kind}, {"times", times}}), 200);
}

void SessionFixture::ClearFaults() {
    ASSERT_EQ(m_sim.ClearFaults(), 200);
}

std::string SessionFixture::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    text << in.rdbuf();
    return text.str();
}

std::string SessionFixture::Trace() {
    return KORTraceSink::TakeCaptured();
}
