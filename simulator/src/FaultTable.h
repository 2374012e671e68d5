#pragma once

#include "Fault.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The faults waiting for their targets. A target is a command name or an endpoint name;
// "*" hits every target.
class FaultTable {
public:
    void add(const Fault& fault);
    // The first fault for `target` (or "*") that is due; uses up one of its times. Every
    // fault for the target that still lets requests through counts this one.
    std::optional<Fault> take(const std::string& target);
    void clear();
    nlohmann::json toJson() const;

private:
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
};
