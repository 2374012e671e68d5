// The check-in and then the check-out of 1,000, 10,000 and 100,000 files of 4 KiB through the
// connector with the plug-in against the simulator on 127.0.0.1, one run each, traced. Counters:
// the time per object, the connector's peak resident memory (in all and per object), the
// simulator's two shares of the command's wall time (BenchSimShare: "sim_wait_%", the time it
// worked on requests it had fully received, and "sim_cpu_%", its CPU time) and the shares of
// the largest steps from the trace; every step's share is printed as a table before the row,
// with the requests the simulator was busiest with.
//
// The sizes: PLMCSA_BENCH_SCALE_FILES (a comma list, "1000,10000,100000" by default) or a
// filter, e.g. --benchmark_filter='/10000$'. The 100,000 run takes minutes.
// PLMCSA_BENCH_SCALE_TRACE=off runs untraced (no step shares), to see what tracing costs.
#include "support/BenchCadFolder.h"
#include "support/BenchConnectorRun.h"
#include "support/BenchSimShare.h"
#include "support/BenchSimulator.h"
#include "support/BenchTraceSteps.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFileBytes = 4096;
constexpr int kTickets = 4;
// Steps shown as counters, each one's share of the wall time (all are in the table).
const char* const kCounterSteps[] = {
    "TAVXPLMCSACheckinExCmdHdlr::RecognizeObjects",   "TAVXPLMCSACheckinExCmdHdlr::HandleMetadata",
    "TAVXPLMCSACheckinTicket::ExecuteCommand",        "TAVPLMCSAFCSTransferEngine::Run",
    "TAVXPLMCSACheckinExCmdHdlr::CommitCheckin",      "TAVXPLMCSACheckinExCmdHdlr::ManageLRDFile",
    "TAVXPLMCSACheckoutExDownload::GetTicket",        "TAVXPLMCSACheckoutExDownload::downloadFiles",
    "TAVXPLMCSACheckoutExModeDownload::WriteRecords", "TAVPLMCSAServerSession::PollJob",
};

// One size: its files, a simulator of its own, and whether they are checked in.
struct Scale {
    int files;
    std::filesystem::path dir;
    BenchCadFolder folder;
    BenchSimulator sim;
    std::unique_ptr<BenchConnectorRun> connector;
    std::filesystem::path checkinScript;
    std::filesystem::path checkoutScript;
    bool ready = false;
    bool checkedIn = false;

    explicit Scale(int count)
        : files(count),
          dir(std::filesystem::temp_directory_path() /
              ("plmcsa-bench-scale-" + std::to_string(::getpid()) + "-" + std::to_string(count))),
          folder(dir / "assembly", count, kFileBytes) {
        ready = folder.Write(count) && folder.WriteCheckinRequest(dir / "checkin.xml", "S") &&
                folder.WriteCheckoutRequest(dir / "checkout.xml", "S", dir / "out") &&
                sim.Start(dir / "sim", {{"ticket_split", (count + kTickets - 1) / kTickets}});
        connector = std::make_unique<BenchConnectorRun>(
            dir, sim.Url(), std::vector<std::string>{"--timeout", "1800", "--job-timeout", "3600"});
        checkinScript = connector->Script("checkin-script", "checkinEx", dir / "checkin.xml");
        checkoutScript = connector->Script("checkout-script", "checkoutEx", dir / "checkout.xml");
    }
    ~Scale() {
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Only one size at a time: the next one's files replace the last one's.
std::unique_ptr<Scale> g_scale;

Scale& ScaleOf(int files) {
    if (!g_scale || g_scale->files != files) {
        g_scale.reset();
        g_scale = std::make_unique<Scale>(files);
    }
    return *g_scale;
}

// Runs a script once, traced, and reports it.
bool Measure(benchmark::State& state, const char* command, Scale& scale,
             const std::filesystem::path& script) {
    // PLMCSA_BENCH_SCALE_TRACE=off: untraced, to see what the trace costs.
    const char* traced = std::getenv("PLMCSA_BENCH_SCALE_TRACE");
    const std::filesystem::path trace =
        traced && std::string(traced) == "off" ? std::filesystem::path() : scale.dir / "trace.txt";
    BenchRunOutcome run;
    BenchSimShares sim;
    for (auto _ : state) {
        const BenchSimShare measure(scale.sim);
        run = scale.connector->Run(script, trace);
        sim = measure.End();
    }
    if (!run.ok) {
        state.SkipWithError("the command failed");
        return false;
    }
    const double objects = scale.files;
    state.counters["us_per_object"] = run.seconds / objects * 1e6;
    state.counters["peak_rss_MiB"] = static_cast<double>(run.maxRssKiB) / 1024.0;
    state.counters["rss_KiB_per_object"] = static_cast<double>(run.maxRssKiB) / objects;
    state.counters["sim_wait_%"] = sim.WaitShare() * 100;
    state.counters["sim_cpu_%"] = sim.CpuShare() * 100;
    state.counters["sim_cpu_s"] = sim.cpuSeconds;
    std::printf("%s, %d objects: simulator wait share %.1f%%, CPU share %.1f%%; busiest: %s\n",
                command, scale.files, sim.WaitShare() * 100, sim.CpuShare() * 100,
                sim.busiest.c_str());
    BenchTraceSteps steps;
    if (!trace.empty() && steps.Read(trace)) {
        for (const char* name : kCounterSteps) {
            const auto found = steps.Steps().find(name);
            if (found != steps.Steps().end()) {
                // The class name without its product prefix: "CheckinExCmdHdlr::CommitCheckin".
                std::string shortName = name;
                shortName.erase(0, shortName.find("PLMCSA") + 6);
                state.counters["%" + shortName] = found->second.seconds / run.seconds * 100;
            }
        }
        std::printf("%s, %d objects, %.2f s; steps (share of the wall time, seconds, count):\n%s",
                    command, scale.files, run.seconds, steps.Shares(run.seconds).c_str());
        std::fflush(stdout);
    }
    std::error_code ec;
    std::filesystem::remove(trace, ec);
    return true;
}

void ScaleCheckin(benchmark::State& state) {
    Scale& scale = ScaleOf(static_cast<int>(state.range(0)));
    if (!scale.ready) {
        state.SkipWithError("the set-up failed");
        return;
    }
    scale.checkedIn = Measure(state, "check-in", scale, scale.checkinScript) || scale.checkedIn;
}

// Into an empty folder, of the files the check-in of the same size checked in (checked in
// first when that did not run).
void ScaleCheckout(benchmark::State& state) {
    Scale& scale = ScaleOf(static_cast<int>(state.range(0)));
    if (scale.ready && !scale.checkedIn) {
        scale.checkedIn = scale.connector->Run(scale.checkinScript).ok;
    }
    if (!scale.ready || !scale.checkedIn) {
        state.SkipWithError("the set-up or the check-in failed");
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(scale.dir / "out", ec);
    std::filesystem::create_directories(scale.dir / "out");
    if (Measure(state, "check-out", scale, scale.checkoutScript) &&
        !scale.folder.IsCopiedTo(scale.dir / "out")) {
        state.SkipWithError("the check-out did not write every file");
    }
}

std::vector<int> Sizes() {
    const char* list = std::getenv("PLMCSA_BENCH_SCALE_FILES");
    std::istringstream in(list ? list : "1000,10000,100000");
    std::vector<int> sizes;
    for (std::string item; std::getline(in, item, ',');) {
        if (const int n = std::atoi(item.c_str()); n > 0) {
            sizes.push_back(n);
        }
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Size by size, the check-in first: the check-out fetches what it checked in.
    for (const int files : Sizes()) {
        using Function = void (*)(benchmark::State&);
        const std::pair<const char*, Function> commands[] = {{"ScaleCheckin", ScaleCheckin},
                                                             {"ScaleCheckout", ScaleCheckout}};
        for (const auto& [name, function] : commands) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(files)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scale.reset();
    return 0;
}
