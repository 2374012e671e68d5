#include "FaultTable.h"

bool FaultTable::validKind(const std::string& kind) {
    return kind == "http500" || kind == "drop" || kind == "delay" || kind == "malformed" ||
           kind == "job" || kind == "hang" || kind == "jobfail";
}

void FaultTable::add(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

std::optional<Fault> FaultTable::take(const std::string& target) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->target != target && it->target != "*") {
            continue;
        }
        Fault hit = *it;
        if (it->times > 0 && --it->times == 0) {
            faults_.erase(it);
        }
        return hit;
    }
    return std::nullopt;
}

void FaultTable::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

nlohmann::json FaultTable::toJson() const {
    std::lock_guard lock(mutex_);
    auto out = nlohmann::json::array();
    for (const auto& f : faults_) {
        out.push_back({{"target", f.target},
                       {"kind", f.kind},
                       {"times", f.times},
                       {"delay_ms", f.delayMs},
                       {"polls", f.polls}});
    }
    return out;
}
