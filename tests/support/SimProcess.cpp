/*
 * Starts the simulator through ChildProcess, learns its port from the first output line and then
 * talks to its control endpoints over HTTP. Start must succeed before the URL or a request is of
 * use, since they all build on m_port. Each request makes a client of its own with bounded
 * timeouts, and failures come back as values, null or -1, not as exceptions. The static counters
 * only read JSON fetched earlier, so two snapshots can be compared.
 */
#include "support/SimProcess.h"

#include <httplib.h>

#include <cstdlib>

namespace {

constexpr const char* kListening = "listening on 127.0.0.1:";

// Looks up state[table][name]: with {"requests": {"x": 3}}, the table "requests" and the name "x"
// give 3. Every missing or mistyped level gives 0, and so does the null of a failed fetch, so a 0
// alone does not prove that the simulator answered.
int CountIn(const nlohmann::json& state, const char* table, const std::string& name) {
    if (!state.is_object() || !state.contains(table)) {
        return 0;
    }
    const nlohmann::json& counts = state[table];
    if (counts.is_object() && counts.contains(name) && counts[name].is_number()) {
        return counts[name].get<int>();
    }
    return 0;
}

} // namespace

SimProcess::~SimProcess() {
    // The child is stopped before its folder is removed, as it could still be writing there.
    // m_ownDir is set only for a folder made here, so one the caller named is left alone.
    Stop(std::chrono::seconds(2));
    if (!m_ownDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_ownDir, ignored);
    }
}

bool SimProcess::Start(const std::vector<std::string>& options,
                       const std::filesystem::path& dataDir) {
    std::filesystem::path data = dataDir;
    if (data.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "plmcsa-sim-XXXXXX");
        // mkdtemp overwrites the X characters in place, so afterwards pattern holds the real
        // folder name.
        if (!::mkdtemp(pattern.data())) {
            return false;
        }
        // Noted before the launch, so that the destructor removes the folder even when the start
        // fails.
        m_ownDir = pattern;
        data = m_ownDir;
    }
    // Port 0 lets the system pick a free port, which is why the real one has to be read from the
    // child's output.
    std::vector<std::string> argv = {PLMCSA_SIM_PATH, "--port", "0", "--data", data.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    // rfind from position 0 tests for a prefix. Stop leaves the first line in place, so the caller
    // can still report what was said instead.
    if (!m_child.Start(argv) || FirstLine().rfind(kListening, 0) != 0) {
        m_child.Stop(std::chrono::milliseconds(500));
        return false;
    }
    m_port = m_child.Port();
    return m_port > 0;
}

std::string SimProcess::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

int SimProcess::Stop(std::chrono::milliseconds grace) {
    return m_child.Stop(grace);
}

nlohmann::json SimProcess::State() const {
    return GetJson("/sim/state");
}

nlohmann::json SimProcess::Counts() const {
    return GetJson("/sim/counts");
}

nlohmann::json SimProcess::GetJson(const std::string& path) const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto result = client.Get(path);
    if (!result || result->status != 200) {
        return nullptr;
    }
    // Parsing without exceptions turns a malformed body into a discarded value, not null; CountIn
    // takes it for 0, as it is no object.
    return nlohmann::json::parse(result->body, nullptr, false);
}

int SimProcess::Post(const std::string& path, const std::string& json, std::string* answer) const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto result = client.Post(path, json, "application/json");
    if (!result) {
        return -1;
    }
    // The body is handed over whatever the status, so a test can show the text of an error.
    // Without a response *answer stays untouched.
    if (answer) {
        *answer = result->body;
    }
    return result->status;
}

int SimProcess::Delete(const std::string& path) const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto result = client.Delete(path);
    return result ? result->status : -1;
}

int SimProcess::AddFault(const nlohmann::json& fault) const {
    return Post("/sim/faults", fault.dump());
}

int SimProcess::Requests(const nlohmann::json& state, const std::string& command) {
    return CountIn(state, "requests", command);
}

int SimProcess::Endpoint(const nlohmann::json& state, const std::string& endpoint) {
    return CountIn(state, "endpoints", endpoint);
}
