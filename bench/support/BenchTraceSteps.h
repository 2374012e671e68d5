// The time a connector run spent in each traced step, read from its trace file. A step opens
// with "> Name" and closes with "< Name result 0x..." on the same thread; lines are stamped to
// the millisecond, so a step's time is the sum over its occurrences (a step inside itself
// counts once). Steps of parallel threads add up: shares of the wall time may pass 100%.
#pragma once

#include <filesystem>
#include <map>
#include <string>

class BenchTraceSteps {
public:
    struct Step {
        double seconds = 0;
        long count = 0;
    };

    // False when the file cannot be read.
    bool Read(const std::filesystem::path& trace);
    const std::map<std::string, Step>& Steps() const { return m_steps; }
    // Every step's seconds over the wall time, largest first, as "Name share%" lines.
    std::string Shares(double wallSeconds, double minShare = 0.005) const;

private:
    std::map<std::string, Step> m_steps;
};
