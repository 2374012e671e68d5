// The platform simulator as a child process on a free port of 127.0.0.1, with a data folder of
// its own (removed with the object) or one the test names, and its /sim control endpoints.
// The one way tests and benchmarks start the simulator.
#pragma once

#include "support/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with these options (after --port 0 --data DIR); false when it did
    // not say where it listens (FirstLine() tells what it said).
    bool Start(const std::vector<std::string>& options = {"--seed", "demo"},
               const std::filesystem::path& dataDir = {});
    int Port() const { return m_port; }
    // http://127.0.0.1:PORT
    std::string Url() const;
    const std::string& FirstLine() const { return m_child.FirstLine(); }
    pid_t Pid() const { return m_child.Pid(); }
    bool IsRunning() const { return m_child.IsRunning(); }
    // SIGTERM, then SIGKILL after the grace time; the exit status, or -1 when it was killed.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // GET /sim/state; null when it cannot be had.
    nlohmann::json State() const;
    // GET /sim/counts: the counters and the waiting faults of the state ("requests",
    // "endpoints", "keepalive_count", "connections", "login_compat_info", "faults"), without
    // its tables; null when it cannot be had.
    nlohmann::json Counts() const;
    // POST of a JSON body to a /sim path; the HTTP status (-1 when there was no answer).
    int Post(const std::string& path, const std::string& json, std::string* answer = nullptr) const;
    int Delete(const std::string& path) const;
    // POST /sim/faults with one fault or an array of faults.
    int AddFault(const nlohmann::json& fault) const;
    int ClearFaults() const { return Delete("/sim/faults"); }

    // The count of a server command or of an endpoint in a state or counts (0 when none).
    static int Requests(const nlohmann::json& state, const std::string& command);
    static int Endpoint(const nlohmann::json& state, const std::string& endpoint);

private:
    nlohmann::json GetJson(const std::string& path) const;

    ChildProcess m_child;
    std::filesystem::path m_ownDir;
    int m_port = 0;
};
