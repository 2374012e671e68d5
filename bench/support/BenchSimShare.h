// The simulator's part in one run of a benchmark, two ways:
// - the wait share: the time in which the simulator was working on a request it had fully
//   received (from the request's last byte to its answer ready; an upload's receiving and the
//   sending of an answer overlap the client's own work and do not count), over the run's wall
//   time. This is how long the client waited on the simulator's own work: the part of the
//   wall time a faster simulator could take away. At most 100%.
// - the CPU share: the simulator's CPU time (all threads, user and system) over the run's wall
//   time. Its threads hash, receive and write in parallel with the client's sending, so this
//   can exceed 100% while the client hardly waits; it tells how much of the machine the
//   simulator took from the client.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class BenchSimulator;

struct BenchSimShares {
    double wallSeconds = 0;
    double busySeconds = 0; // -1 when the simulator could not tell
    double cpuSeconds = 0;
    // The paths the simulator was busiest with, most first: "path 0.12 s, ...".
    std::string busiest;
    double WaitShare() const { return wallSeconds > 0 ? busySeconds / wallSeconds : 0; }
    double CpuShare() const { return wallSeconds > 0 ? cpuSeconds / wallSeconds : 0; }
};

class BenchSimShare {
public:
    // Starts the window now.
    explicit BenchSimShare(const BenchSimulator& sim);
    // Ends the window now.
    BenchSimShares End() const;

    // At most this many paths in `busiest`.
    static constexpr int kBusiest = 3;

    // Two lines that say what the shares mean, for a benchmark's summary.
    static std::string Legend();
    // Of a side's runs: the wall time's and both shares' median, least and most, and what the
    // simulator was busiest with in the last run. Empty for no runs.
    static std::string Summary(const std::vector<BenchSimShares>& runs);
    // The median wall time of runs (0 for none).
    static double MedianWall(const std::vector<BenchSimShares>& runs);

private:
    const BenchSimulator& m_sim;
    double m_cpu;
    std::chrono::steady_clock::time_point m_start;
};
