// The simulator of a benchmark: started with the demo seed in a data folder the benchmark
// names, configured through /sim/config, its CPU time (all threads, user and system) and the
// time it spent on requests after they had arrived (GET /sim/busy), so a benchmark can tell
// the simulator's share of a command's wall time (BenchSimShare).
#pragma once

#include "support/SimProcess.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

class KORHttpClient;

class BenchSimulator {
public:
    // False when the simulator did not start or did not take the configuration.
    bool Start(const std::filesystem::path& dataDir, const nlohmann::json& config);
    void Stop() { m_sim.Stop(); }
    // http://127.0.0.1:PORT
    const std::string& Url() const { return m_url; }
    // Seconds of CPU the simulator has used so far; 0 when /proc cannot tell.
    double CpuSeconds() const;
    // GET /sim/busy for [from, to] (steady_clock, the monotonic clock the simulator reads
    // too): "busy_s", the seconds in which it worked on at least one request it had received,
    // and "paths", the seconds per path; null when it cannot tell.
    nlohmann::json Busy(std::chrono::steady_clock::time_point from,
                        std::chrono::steady_clock::time_point to) const;
    // Logs the demo user in straight at the simulator (no connector), the cookies kept by the
    // client's jar: the first request of a baseline.
    void Login(const KORHttpClient& client) const;

private:
    SimProcess m_sim;
    std::string m_url;
};
