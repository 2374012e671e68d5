// The whole check-out of 10,000 files (2 GiB; PLMCSA_BENCH_CHECKOUT_MIB for a smaller run)
// from the simulator into an empty folder, against a baseline of the same files fetched with
// curl in parallel with the same tickets and the same concurrency; the generic download of the
// same files (their facts from the stream information); the connector's peak resident memory.
// The three run interleaved, PLMCSA_BENCH_ROUNDS rounds (3), the order rotated between rounds;
// the summary gives each side's median, least and most wall time, the simulator's two shares of
// the wall time of the run it served (BenchSimShare: the time it worked on requests it had
// fully received, and its CPU time), and the ratios to the baseline: of the medians and of
// each round. Then, as many times, a second check-out with nothing changed (it fetches
// nothing; timed once the first one's writes are on the disk) against the median check-out.
// PLMCSA_BENCH_TRACE=1 traces the connector's runs and prints the share of each traced step (the
// trace itself costs time).
#include "fcs/TAVPLMCSAFCSClient.h"
#include "net/KORHttpClient.h"
#include "support/BenchCadFolder.h"
#include "support/BenchConnectorRun.h"
#include "support/BenchShell.h"
#include "support/BenchSimShare.h"
#include "support/BenchSimulator.h"

#include "support/BenchTraceSteps.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 10000;
// Files fetched at once, on both sides: the connector's transfer engine runs this many.
constexpr int kParallel = static_cast<int>(TAVPLMCSAFCSClient::DefaultMaxConcurrentTransfers);
constexpr int kTickets = 4;

struct Setup {
    std::filesystem::path dir;
    std::filesystem::path out;
    std::unique_ptr<BenchCadFolder> files;
    BenchSimulator sim;
    std::unique_ptr<BenchConnectorRun> connector;
    std::filesystem::path checkoutScript;
    std::filesystem::path genericScript;
    bool ready = false;
    // Per side: the wall time and the simulator's shares, one entry per round.
    std::map<std::string, std::vector<BenchSimShares>> runs;

    Setup() {
        const char* mib = std::getenv("PLMCSA_BENCH_CHECKOUT_MIB");
        const std::size_t total = static_cast<std::size_t>(mib ? std::atol(mib) : 2048) << 20;
        dir = std::filesystem::temp_directory_path() /
              ("plmcsa-bench-checkout-" + std::to_string(::getpid()));
        out = dir / "out";
        files = std::make_unique<BenchCadFolder>(dir / "assembly", kFiles, total / kFiles);
        if (!files->Write(7) || !files->WriteCheckinRequest(dir / "checkin.xml", "O") ||
            !files->WriteCheckoutRequest(dir / "checkout.xml", "O", out) ||
            // The generic download of the same objects, named by cadid only: the file facts
            // come from the server's stream information.
            !files->WriteGenericDownloadRequest(dir / "generic.xml", "O", out) ||
            !sim.Start(dir / "sim", {{"ticket_split", kFiles / kTickets}, {"job_polls", 1}})) {
            return;
        }
        connector = std::make_unique<BenchConnectorRun>(
            dir, sim.Url(), std::vector<std::string>{"--timeout", "600", "--job-timeout", "1200"});
        checkoutScript = connector->Script("checkout-script", "checkoutEx", dir / "checkout.xml");
        genericScript =
            connector->Script("generic-script", "checkoutEx_genericdownload", dir / "generic.xml");
        ready =
            connector->Run(connector->Script("checkin-script", "checkinEx", dir / "checkin.xml"))
                .ok;
    }
    ~Setup() {
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    int Connector(const std::filesystem::path& script, long& maxRssKiB) const {
        const char* trace = std::getenv("PLMCSA_BENCH_TRACE");
        const bool traced = trace && std::string(trace) == "1";
        const BenchRunOutcome run =
            connector->Run(script, traced ? dir / "trace.txt" : std::filesystem::path());
        maxRssKiB = run.maxRssKiB;
        BenchTraceSteps steps;
        if (traced && run.ok && steps.Read(dir / "trace.txt")) {
            std::printf("%s steps:\n%s", script.filename().c_str(),
                        steps.Shares(run.seconds, 0.01).c_str());
        }
        return run.ok ? 0 : 1;
    }
    bool Complete() const { return files->IsCopiedTo(out); }
};

Setup* g_setup = nullptr; // made by the first benchmark that runs

Setup& TheSetup() {
    static Setup setup;
    g_setup = &setup;
    return setup;
}

// CPU seconds (user and system) of the child processes that have ended so far: the connector
// or curl runs (the simulator ends last).
double ChildCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts a run's wall time and the simulator's shares of it (BenchSimShare), and the CPU time
// of the client side (the connector, or curl).
class SimShare {
public:
    explicit SimShare(const Setup& s) : m_sim(s.sim), m_client(ChildCpuSeconds()) {}
    BenchSimShares End(benchmark::State& state) const {
        const BenchSimShares shares = m_sim.End();
        state.counters["client_cpu_s"] = ChildCpuSeconds() - m_client;
        state.counters["sim_cpu_s"] = shares.cpuSeconds;
        state.counters["sim_cpu_%"] = shares.CpuShare() * 100;
        state.counters["sim_wait_%"] = shares.WaitShare() * 100;
        return shares;
    }

private:
    BenchSimShare m_sim;
    double m_client;
};

void Fresh(const Setup& s) {
    std::error_code ec;
    std::filesystem::remove_all(s.out, ec);
    std::filesystem::create_directories(s.out);
}

// One timed run of a script into an empty folder, recorded under `run`; false (the benchmark
// skipped) when it failed.
bool TimedIntoEmptyFolder(benchmark::State& state, const std::filesystem::path& script,
                          const char* run, const char* failure) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("the check-in of the files failed");
        return false;
    }
    long rss = 0;
    BenchSimShares share;
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(s);
        state.ResumeTiming();
        const SimShare measure(s);
        if (s.Connector(script, rss) != 0 || !s.Complete()) {
            state.SkipWithError(failure);
            return false;
        }
        share = measure.End(state);
    }
    s.runs[run].push_back(share);
    state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    return true;
}

void WholeCheckout(benchmark::State& state) {
    Setup& s = TheSetup();
    if (TimedIntoEmptyFolder(state, s.checkoutScript, "checkout", "the check-out failed")) {
        state.counters["MiB"] = static_cast<double>(s.files->FileBytes()) * kFiles / (1 << 20);
    }
}

// The same files by a generic download into an empty folder.
void GenericDownload(benchmark::State& state) {
    TimedIntoEmptyFolder(state, TheSetup().genericScript, "generic", "the generic download failed");
}

// A check-out into a folder that a complete check-out (not timed) has just filled: every file
// is what its record says, nothing is fetched.
void SecondCheckoutNothingChanged(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("the check-in of the files failed");
        return;
    }
    long rss = 0;
    BenchSimShares share;
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(s);
        if (s.Connector(s.checkoutScript, rss) != 0 || !s.Complete()) {
            state.SkipWithError("no complete check-out to repeat");
            return;
        }
        // The gigabytes just written go to the disk first: the timed run is the second
        // check-out's own work, not a wait for the first one's write-back.
        ::sync();
        state.ResumeTiming();
        const SimShare measure(s);
        if (s.Connector(s.checkoutScript, rss) != 0) {
            state.SkipWithError("the check-out failed");
            return;
        }
        share = measure.End(state);
    }
    s.runs["second"].push_back(share);
}

// The same files with standard tools: log in, ask for the same tickets, then one curl that
// fetches every file, kParallel at once.
void CurlBaseline(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("the check-in of the files failed");
        return;
    }
    const KORHttpClient client;
    BenchSimShares share;
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(s);
        state.ResumeTiming();
        const SimShare measure(s);
        s.sim.Login(client);
        nlohmann::json input = nlohmann::json::array();
        for (int i = 0; i < kFiles; ++i) {
            input.push_back({{"cadid", "O" + std::to_string(i)},
                             {"filename", BenchCadFolder::Name(i)},
                             {"dirname", s.out.string()}});
        }
        KORHttpResponse tickets;
        client.Post(s.sim.Url() + "/plmcsa/command/getTicketForCheckout",
                    {KORHttpFormPart::Text("__body", nlohmann::json{{"input", input}}.dump(),
                                           "application/json"),
                     KORHttpFormPart::Text("__bodyformat", "JSON")},
                    tickets);
        const auto start = tickets.body.find("<![CDATA[");
        const auto end = tickets.body.find("]]>", start);
        const nlohmann::json answer =
            nlohmann::json::parse(tickets.body.substr(start + 9, end - start - 9), nullptr, false);
        std::ofstream list(s.dir / "curl-list");
        int ticketCount = 0;
        for (const auto& group : answer["response"][0]["ticket"]) {
            for (const auto& [key, location] : group.items()) {
                ++ticketCount;
                const std::string base =
                    location["locationURL"].get<std::string>() +
                    "?__fcs__jobTicket=" + location["locationTicketInfo"].get<std::string>();
                for (std::size_t i = 0; i < location["locationQvFilesList"].size(); ++i) {
                    list << "url = \"" << base
                         << "&file=" << location["locationQvFilesList"][i].get<std::string>()
                         << "\"\noutput = \"" << location["locationFilesList"][i].get<std::string>()
                         << "\"\n";
                }
            }
        }
        list.close();
        // One curl process for all files, kParallel transfers at once over reused connections:
        // what a user would pick to fetch many files fast.
        BenchShell::Output("curl -sf --parallel --parallel-max " + std::to_string(kParallel) +
                           " -K '" + (s.dir / "curl-list").string() + "' 2>/dev/null");
        if (!s.Complete()) {
            state.SkipWithError("the baseline did not fetch every file");
            return;
        }
        share = measure.End(state);
        state.counters["tickets"] = ticketCount;
    }
    s.runs["curl"].push_back(share);
}

// A side against the baseline: the ratio of the medians, and of each round's pair.
void PrintRatio(const std::string& side, const std::vector<BenchSimShares>& runs,
                const std::vector<BenchSimShares>& baseline) {
    if (runs.empty() || baseline.empty()) {
        return;
    }
    std::printf("%s / curl: %.2f (medians); per round:", side.c_str(),
                BenchSimShare::MedianWall(runs) / BenchSimShare::MedianWall(baseline));
    for (std::size_t i = 0; i < std::min(runs.size(), baseline.size()); ++i) {
        std::printf(" %.2f", runs[i].wallSeconds / baseline[i].wallSeconds);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const char* rounds = std::getenv("PLMCSA_BENCH_ROUNDS");
    const int count = rounds ? std::max(1, std::atoi(rounds)) : 3;
    struct Side {
        const char* name;
        void (*run)(benchmark::State&);
    };
    const Side sides[] = {{"CurlBaseline", CurlBaseline},
                          {"WholeCheckout", WholeCheckout},
                          {"GenericDownload", GenericDownload}};
    for (int round = 0; round < count; ++round) {
        for (int i = 0; i < 3; ++i) {
            const Side& side = sides[(round + i) % 3];
            benchmark::RegisterBenchmark(side.name, side.run)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("SecondCheckoutNothingChanged", SecondCheckoutNothingChanged)
        ->Iterations(1)
        ->Repetitions(count)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_setup) {
        return 0;
    }
    Setup& s = *g_setup;
    std::printf("%s", BenchSimShare::Legend().c_str());
    for (const char* side : {"curl", "checkout", "generic", "second"}) {
        if (!s.runs[side].empty()) {
            std::printf("%-9s %s\n", side, BenchSimShare::Summary(s.runs[side]).c_str());
        }
    }
    PrintRatio("checkout", s.runs["checkout"], s.runs["curl"]);
    PrintRatio("generic", s.runs["generic"], s.runs["curl"]);
    if (!s.runs["second"].empty() && !s.runs["checkout"].empty()) {
        std::printf("second check-out / check-out (medians): %.1f%%\n",
                    100 * BenchSimShare::MedianWall(s.runs["second"]) /
                        BenchSimShare::MedianWall(s.runs["checkout"]));
    }
    return 0;
}
