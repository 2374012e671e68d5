#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Settings of the simulated server that tests may change through POST /sim/config: what the
// log-in answer configures, how many polls the server's own jobs take and how check-in
// tickets behave.
class SimConfig {
public:
    SimConfig();

    std::vector<std::string> integrations() const;
    std::vector<std::string> lrdOffIntegrations() const;
    std::vector<std::pair<std::string, std::string>> localSettings() const;
    int jobPolls() const;
    // Check-in: lifetime of an upload ticket, files per ticket (0: all in one) and whether the
    // commit answer reports jobs created for the DO service.
    std::int64_t ticketExpiryMs() const;
    int ticketSplit() const;
    bool commitDoJobs() const;
    // When not empty, the hash code every object of a commit answer carries instead of the
    // hash of the bytes received (a server that reports what it did not compute).
    std::string commitHashcode() const;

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
    std::int64_t ticketExpiryMs_ = 600000;
    int ticketSplit_ = 0;
    bool commitDoJobs_ = false;
    std::string commitHashcode_;
};
