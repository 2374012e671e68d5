#include "CheckinFixture.h"

#include "KORHttpClient.h"
#include "KORSysSetCookie.h"
#include "KORTraceSink.h"
#include "TAVPLMCSACmdHdlr.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace {

KORHttpHeaders CloseAfterwards() {
    KORHttpHeaders headers;
    headers.Add("Connection", "close");
    return headers;
}

std::string Hex(const unsigned char* data, unsigned int size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex.push_back(digits[data[i] >> 4]);
        hex.push_back(digits[data[i] & 0x0f]);
    }
    return hex;
}

} // namespace

void CheckinFixture::SetUp() {
    std::random_device random;
    m_dir = std::filesystem::temp_directory_path() / ("plmcsa-checkin-" + std::to_string(random()));
    m_cad = m_dir / "cad";
    std::filesystem::create_directories(m_cad);
    std::filesystem::create_directories(m_dir / "run");
    // No DO service of the workstation shows through: the port file lives in our folder.
    setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    std::ofstream(m_dir / "connector.conf") << "\n";
    TAVPLMCSACmdHdlr::CancelAll(false);

    m_files = {{"CI-ASM-1", "Assembly", "gearbox-asm.asm"},
               {"CI-PRT-1", "Part", "gear-0001.prt"},
               {"CI-PRT-2", "Part", "shaft-0002.prt"},
               {"CI-PRT-3", "Part", "housing-0003.prt"},
               {"CI-DRW-1", "Drawing", "gearbox-asm.drw"}};
    unsigned seed = 1;
    for (const CadFile& file : m_files) {
        WriteRandom(m_cad / file.filename, 64 * 1024 + seed * 37 * 1024, seed);
        ++seed;
    }

    ASSERT_TRUE(m_sim.Start(
        {PLMCSA_SIM_PATH, "--port", "0", "--data", (m_dir / "sim").string(), "--seed", "demo"}));
    ASSERT_GT(m_sim.Port(), 0);
    SimPost("/sim/config", R"({"job_polls":1})");
    KORSysSetCookie::Clear();
    KORTraceSink::CaptureForTest(true);
}

void CheckinFixture::TearDown() {
    TAVPLMCSACmdHdlr::CancelAll(false);
    m_host.reset();
    KORTraceSink::CaptureForTest(false);
    KORSysSetCookie::Clear();
    // The data folder goes with the test: no need to wait for idle connections to close.
    m_sim.Stop(std::chrono::milliseconds(100));
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string CheckinFixture::ServerUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_sim.Port());
}

void CheckinFixture::StartAndLogin(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "--config",       (m_dir / "connector.conf").string(),
        "--server-url",   ServerUrl(),
        "--registry-url", ServerUrl(),
        "--tenant",       "T1",
        "--integration",  "KESTREL",
        "--install-dir",  std::string(PLMCSA_EXAMPLES_DIR) + "/install",
        "--timeout",      "3",
        "--job-timeout",  "5",
        "--trace",        "stderr"};
    args.insert(args.end(), extra.begin(), extra.end());
    ConnectorSettings settings;
    std::string problem;
    ASSERT_TRUE(settings.Load(args, problem)) << problem;
    m_host = std::make_unique<PluginHost>();
    ASSERT_TRUE(m_host->Load(PLMCSA_PLUGIN_PATH, problem)) << problem;
    ASSERT_TRUE(m_host->Start(settings, problem)) << problem;
    KORTraceSink::CaptureForTest(true);
    const TAVPLMCSACommandResult login =
        Run("loginEx",
            R"(<request cname="loginEx"><credentials username="demo" password="demo"/></request>)");
    ASSERT_EQ(login.result, S_OK) << login.problem.str() << login.responseText.str();
    Trace();
}

TAVPLMCSACommandResult CheckinFixture::Run(const std::string& command, const std::string& xml) {
    const auto folder = m_dir / ("request" + std::to_string(++m_requests));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Request.xml") << xml;
    return m_host->Driver().RunFile(command, (folder / "Request.xml").string());
}

std::string CheckinFixture::Request(const std::vector<CadFile>& files,
                                    const std::string& extra) const {
    std::string xml = "<request cname=\"checkinEx\" version=\"9.0\"><command>checkin</command>"
                      "<cadobjectlist>";
    for (const CadFile& file : files) {
        xml += "<cadobject cadid=\"" + file.cadid + "\" selected=\"true\" type=\"" + file.type +
               "\" bustype=\"" + file.type + "\" filename=\"" + file.filename + "\" dirname=\"" +
               m_cad.string() + "\" cadorigin=\"KESTREL\" hashcode=\"\"/>";
    }
    return xml + extra + "</cadobjectlist></request>";
}

nlohmann::json CheckinFixture::SimState() {
    KORHttpRequest request;
    request.url = ServerUrl() + "/sim/state";
    request.use_cookies = false;
    request.headers = CloseAfterwards();
    KORHttpResponse response;
    KORHttpClient().Perform(request, response);
    return nlohmann::json::parse(response.body, nullptr, false);
}

void CheckinFixture::SimPost(const std::string& path, const std::string& json) {
    KORHttpRequest request;
    request.method = "POST";
    request.url = ServerUrl() + path;
    request.body = json;
    request.content_type = "application/json";
    request.use_cookies = false;
    request.headers = CloseAfterwards();
    KORHttpResponse response;
    ASSERT_EQ(KORHttpClient().Perform(request, response), S_OK);
    ASSERT_EQ(response.status, 200) << response.body;
}

void CheckinFixture::ClearFaults() {
    KORHttpRequest request;
    request.method = "DELETE";
    request.url = ServerUrl() + "/sim/faults";
    request.use_cookies = false;
    request.headers = CloseAfterwards();
    KORHttpResponse response;
    ASSERT_EQ(KORHttpClient().Perform(request, response), S_OK);
}

nlohmann::json CheckinFixture::Object(const nlohmann::json& state, const std::string& cadid) const {
    if (state.contains("objects")) {
        for (const auto& object : state["objects"]) {
            if (object.value("cadid", "") == cadid) {
                return object;
            }
        }
    }
    return nullptr;
}

namespace {
int CountIn(const nlohmann::json& counts, const std::string& name) {
    if (counts.is_object() && counts.contains(name) && counts[name].is_number()) {
        return counts[name].get<int>();
    }
    if (counts.is_array()) {
        for (const auto& entry : counts) {
            if (entry.value("name", "") == name) {
                return entry.value("count", 0);
            }
        }
    }
    return 0;
}
} // namespace

int CheckinFixture::Requests(const nlohmann::json& state, const std::string& name) const {
    return state.contains("requests") ? CountIn(state["requests"], name) : 0;
}

int CheckinFixture::Endpoint(const nlohmann::json& state, const std::string& name) const {
    return state.contains("endpoints") ? CountIn(state["endpoints"], name) : 0;
}

std::string CheckinFixture::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void CheckinFixture::WriteRandom(const std::filesystem::path& path, std::size_t size,
                                 unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string CheckinFixture::Md5(const std::filesystem::path& path) {
    const std::string data = ReadFile(path);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), out, &size, EVP_md5(), nullptr);
    return Hex(out, size);
}

std::filesystem::path CheckinFixture::Record(const std::string& filename) const {
    return m_cad / ".VANTIRO" / (filename + ".lrd");
}

std::map<std::string, std::string> CheckinFixture::Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_cad)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), m_cad).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

std::map<std::string, int> CheckinFixture::Versions() {
    const nlohmann::json state = SimState();
    std::map<std::string, int> versions;
    for (const CadFile& file : m_files) {
        const nlohmann::json object = Object(state, file.cadid);
        versions[file.cadid] =
            object.is_null() || !object["version"].is_number() ? 0 : object["version"].get<int>();
    }
    return versions;
}

std::string CheckinFixture::Trace() {
    return KORTraceSink::TakeCaptured();
}
