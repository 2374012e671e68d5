// The simulator of a benchmark: started with the demo seed in a data folder the benchmark
// names, configured through /sim/config, and its CPU time (all threads, user and system) so a
// benchmark can tell the simulator's share of a command's wall time.
#pragma once

#include "support/SimProcess.h"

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
    // Logs the demo user in straight at the simulator (no connector), the cookies kept by the
    // client's jar: the first request of a baseline.
    void Login(const KORHttpClient& client) const;

private:
    SimProcess m_sim;
    std::string m_url;
};
