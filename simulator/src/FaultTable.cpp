/*
 * Keeps the injected faults in the order they were added and hands a request at most one of them.
 * take() changes the stored counters, so toJson() shows what is left of each fault, and one mutex
 * guards the list in every method.
 */
#include "FaultTable.h"

void FaultTable::add(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

std::optional<Fault> FaultTable::take(const std::string& target) {
    std::lock_guard lock(mutex_);
    std::optional<Fault> hit;
    for (auto it = faults_.begin(); it != faults_.end();) {
        if (it->target != target && it->target != "*") {
            ++it;
            continue;
        }
        if (it->after > 0) {
            --it->after;
            ++it;
            continue;
        }
        // A fault is already chosen: others that are due stay untouched, but the loop goes on so
        // that waiting ones still count this request.
        if (hit) {
            ++it;
            continue;
        }
        hit = *it;
        // With times 2 the first hit leaves 1 and the second erases the entry; a negative count is
        // not lowered.
        if (it->times > 0 && --it->times == 0) {
            it = faults_.erase(it);
        } else {
            ++it;
        }
    }
    return hit;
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
                       {"kind", faultKindName(f.kind)},
                       {"after", f.after},
                       {"times", f.times},
                       {"delay_ms", f.delayMs},
                       {"polls", f.polls}});
    }
    return out;
}
