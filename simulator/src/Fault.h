#pragma once

#include <string>

// One injected fault: what it hits, how, and how many more times.
struct Fault {
    std::string target;
    // http500, drop, delay, malformed, job, hang, jobfail.
    std::string kind;
    // Requests still to hit; negative means every request.
    int times = 1;
    int delayMs = 0;
    // For job and jobfail: the status poll that delivers the final answer.
    int polls = 2;
};
