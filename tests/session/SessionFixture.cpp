/*
 * Runs the plug-in inside the test process against a simulator started for each test, with a
 * temporary folder for all files. SetUp() starts the simulator, StartHost() then loads and starts
 * the plug-in with its URL, and Run() and Login() send commands through the host's driver.
 * SimState() and SimPost() go around the plug-in and talk to the simulator directly. The cookie
 * store and the trace capture are shared by the process, so they are reset both before and after a
 * test.
 */
#include "SessionFixture.h"

#include "core/KORTraceSink.h"
#include "net/KORHttpClient.h"
#include "net/KORSysSetCookie.h"

#include <fstream>
#include <random>
#include <sstream>

namespace {
// Has the server close the connection after each of the fixture's own requests, so that they leave
// no idle ones behind.
KORHttpHeaders CloseAfterwards() {
    KORHttpHeaders headers;
    headers.Add("Connection", "close");
    return headers;
}
} // namespace

void SessionFixture::SetUp() {
    std::random_device random;
    m_dir = std::filesystem::temp_directory_path() / ("plmcsa-session-" + std::to_string(random()));
    std::filesystem::create_directories(m_dir);
    std::ofstream(m_dir / "connector.conf") << "\n";
    // Port 0 lets the system choose a free port. ServerUrl() is therefore usable only once Start()
    // has succeeded.
    ASSERT_TRUE(m_sim.Start(
        {PLMCSA_SIM_PATH, "--port", "0", "--data", (m_dir / "sim").string(), "--seed", "demo"}));
    ASSERT_GT(m_sim.Port(), 0);
    KORSysSetCookie::Clear();
    KORTraceSink::CaptureForTest(true);
}

void SessionFixture::TearDown() {
    // The host goes first, while the simulator is still running and before the shared cookies are
    // cleared.
    m_host.reset();
    KORTraceSink::CaptureForTest(false);
    KORSysSetCookie::Clear();
    // The data folder goes with the test: no need to wait for idle connections to close.
    m_sim.Stop(std::chrono::milliseconds(100));
    // With an error code remove_all() reports a failure instead of throwing, so a leftover file
    // cannot break the tear-down.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string SessionFixture::ServerUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_sim.Port());
}

void SessionFixture::StartHost(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "--config",       (m_dir / "connector.conf").string(),
        "--server-url",   ServerUrl(),
        "--registry-url", ServerUrl(),
        "--tenant",       "T1",
        "--integration",  "KESTREL",
        "--install-dir",  std::string(PLMCSA_EXAMPLES_DIR) + "/install",
        "--timeout",      "3",
        "--trace",        "stderr"};
    // The test's options come last so that they override the defaults above.
    args.insert(args.end(), extra.begin(), extra.end());
    ConnectorSettings settings;
    std::string problem;
    ASSERT_TRUE(settings.Load(args, problem)) << problem;
    m_host = std::make_unique<PluginHost>();
    ASSERT_TRUE(m_host->Load(PLMCSA_PLUGIN_PATH, problem)) << problem;
    ASSERT_TRUE(m_host->Start(settings, problem)) << problem;
    KORTraceSink::CaptureForTest(true); // Start chose a sink; the tests read the trace
}

TAVPLMCSACommandResult SessionFixture::Run(const std::string& command, const std::string& xml) {
    // A running number gives every command its own folder, request1, request2 and so on, so no
    // request overwrites an earlier one.
    const auto folder = m_dir / ("request" + std::to_string(++m_requests));
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the driver reads it.
    std::ofstream(folder / "Request.xml") << xml;
    return m_host->Driver().RunFile(command, (folder / "Request.xml").string());
}

TAVPLMCSACommandResult SessionFixture::Login(const std::string& user, const std::string& password,
                                             const std::string& flags) {
    // The flags are inserted right behind the command name and must begin with a blank. User and
    // password go in as they are, so they must be valid attribute text.
    return Run("loginEx", "<request cname=\"loginEx\"" + flags + "><credentials username=\"" +
                              user + "\" password=\"" + password + "\"/></request>");
}

nlohmann::json SessionFixture::SimState() {
    KORHttpRequest request;
    request.url = ServerUrl() + "/sim/state";
    // Keeps these side requests out of the shared cookie store, whose content the tests check.
    request.use_cookies = false;
    request.headers = CloseAfterwards();
    KORHttpResponse response;
    KORHttpClient().Perform(request, response);
    // With exceptions switched off, a body that is not JSON gives a discarded value instead of a
    // throw.
    return nlohmann::json::parse(response.body, nullptr, false);
}

void SessionFixture::SimPost(const std::string& path, const std::string& json) {
    KORHttpRequest request;
    request.method = "POST";
    request.url = ServerUrl() + path;
    request.body = json;
    request.content_type = "application/json";
    request.use_cookies = false;
    request.headers = CloseAfterwards();
    KORHttpResponse response;
    // A failure here leaves only SimPost(); the calling test goes on, but is marked as failed.
    ASSERT_EQ(KORHttpClient().Perform(request, response), S_OK);
    ASSERT_EQ(response.status, 200) << response.body;
}

std::string SessionFixture::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SessionFixture::Trace() {
    return KORTraceSink::TakeCaptured();
}
