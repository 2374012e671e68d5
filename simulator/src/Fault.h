#pragma once

#include "FaultKind.h"

#include <string>

// One injected fault: what it hits, how, after how many requests and how many more times.
struct Fault {
    std::string target;
    FaultKind kind = FaultKind::Http500;
    // Requests to the target still to let through before the fault hits.
    int after = 0;
    // Requests still to hit; negative means every request.
    int times = 1;
    int delayMs = 0;
    // For job and jobfail: the status poll that delivers the final answer.
    int polls = 2;

    bool is(FaultKind k) const { return kind == k; }
    // The command is answered as a job instead of its own answer.
    bool makesJob() const {
        return kind == FaultKind::Job || kind == FaultKind::JobFail || kind == FaultKind::Hang;
    }
    // A job that fails or never ends has done nothing: the command does not run.
    bool skipsCommand() const { return kind == FaultKind::JobFail || kind == FaultKind::Hang; }
};
