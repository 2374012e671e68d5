/*
 * Measures a window of simulator activity and turns a series of such windows into summary text.
 * Construction records the CPU time and the clock, and End subtracts them from fresh readings and
 * asks the simulator how busy it was in between. The simulator is held by reference and must
 * outlive the window.
 */
#include "support/BenchSimShare.h"

#include "support/BenchSimulator.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

// The CPU time is read before the clock, so the time spent reading it stays outside the wall time.
BenchSimShare::BenchSimShare(const BenchSimulator& sim)
    : m_sim(sim), m_cpu(sim.CpuSeconds()), m_start(std::chrono::steady_clock::now()) {}

BenchSimShares BenchSimShare::End() const {
    // The clock is taken first, and the CPU time before the Busy request, so neither figure
    // includes the cost of asking.
    const auto end = std::chrono::steady_clock::now();
    BenchSimShares shares;
    shares.wallSeconds = std::chrono::duration<double>(end - m_start).count();
    shares.cpuSeconds = m_sim.CpuSeconds() - m_cpu;
    const auto busy = m_sim.Busy(m_start, end);
    if (busy.is_null()) {
        shares.busySeconds = -1;
        return shares;
    }
    shares.busySeconds = busy["busy_s"].get<double>();
    std::vector<std::pair<double, std::string>> paths;
    for (const auto& [path, seconds] : busy["paths"].items()) {
        paths.emplace_back(seconds.is_number() ? seconds.get<double>() : 0.0, path);
    }
    // Sorting through reverse iterators puts the largest seconds first; equal times fall back to
    // the path, in descending order.
    std::sort(paths.rbegin(), paths.rend());
    for (std::size_t i = 0; i < paths.size() && i < kBusiest; ++i) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, " %.3f s", paths[i].first);
        shares.busiest += (i > 0 ? ", " : "") + paths[i].second + seconds;
    }
    return shares;
}

std::string BenchSimShare::Legend() {
    return "simulator wait share: time the simulator worked on requests it had fully received "
           "(the client waiting on it), over the wall time\n"
           "simulator CPU share: its CPU time over the wall time (its threads run beside the "
           "client's sending, so it may exceed 100%)\n";
}

namespace {

// The median, least and most of values, each times `scale`, into `format`.
std::string Spread(std::vector<double> values, double scale, const char* format) {
    // Needs at least one value. An even count takes the upper of the two middle values: 1, 2, 3, 4
    // gives index 2, so 3. The format must take exactly three doubles.
    std::sort(values.begin(), values.end());
    char text[128];
    std::snprintf(text, sizeof text, format, values[values.size() / 2] * scale,
                  values.front() * scale, values.back() * scale);
    return text;
}

} // namespace

std::string BenchSimShare::Summary(const std::vector<BenchSimShares>& runs) {
    if (runs.empty()) {
        return {};
    }
    std::vector<double> walls;
    std::vector<double> waits;
    std::vector<double> cpus;
    for (const auto& run : runs) {
        walls.push_back(run.wallSeconds);
        waits.push_back(run.WaitShare());
        cpus.push_back(run.CpuShare());
    }
    return "wall median " + Spread(walls, 1, "%.3f s (%.3f .. %.3f)") + ", " +
           std::to_string(runs.size()) + " runs; simulator wait share median " +
           Spread(waits, 100, "%.1f%% (%.1f .. %.1f)") + ", CPU share median " +
           Spread(cpus, 100, "%.1f%% (%.1f .. %.1f)") +
           "; busiest (last run): " + runs.back().busiest;
}

double BenchSimShare::MedianWall(const std::vector<BenchSimShares>& runs) {
    std::vector<double> walls;
    for (const auto& run : runs) {
        walls.push_back(run.wallSeconds);
    }
    std::sort(walls.begin(), walls.end());
    // Picks the same element as Spread, so this figure matches the median in Summary.
    return walls.empty() ? 0 : walls[walls.size() / 2];
}
