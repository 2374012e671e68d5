#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Settings of the simulated server that tests may change through POST /sim/config: what the
// log-in answer configures and how many polls the server's own jobs take.
class SimConfig {
public:
    SimConfig();

    std::vector<std::string> integrations() const;
    std::vector<std::string> lrdOffIntegrations() const;
    std::vector<std::pair<std::string, std::string>> localSettings() const;
    int jobPolls() const;

    // Takes over the keys present in `changes`; throws std::invalid_argument on a bad value.
    void apply(const nlohmann::json& changes);
    void resetDefaults();
    nlohmann::json toJson() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> integrations_;
    std::vector<std::string> lrdOff_;
    std::vector<std::pair<std::string, std::string>> localSettings_;
    int jobPolls_ = 2;
};
