// The whole check-out of 10,000 files (2 GiB; PLMCSA_BENCH_CHECKOUT_MIB for a smaller run)
// from the simulator into an empty folder, against a baseline of the same files fetched with
// curl in parallel with the same tickets and the same concurrency; a second check-out with
// nothing changed (it fetches nothing); the connector's peak resident memory during the first;
// the generic download of the same files (their facts from the stream information).
#include "fcs/TAVPLMCSAFCSClient.h"
#include "net/KORHttpClient.h"
#include "support/BenchCadFolder.h"
#include "support/BenchConnectorRun.h"
#include "support/BenchShell.h"
#include "support/BenchSimulator.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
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
        const BenchRunOutcome run = connector->Run(script);
        maxRssKiB = run.maxRssKiB;
        return run.ok ? 0 : 1;
    }
    bool Complete() const { return files->IsCopiedTo(out); }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void Fresh(const Setup& s) {
    std::error_code ec;
    std::filesystem::remove_all(s.out, ec);
    std::filesystem::create_directories(s.out);
}

void WholeCheckout(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("the check-in of the files failed");
        return;
    }
    long rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(s);
        state.ResumeTiming();
        if (s.Connector(s.checkoutScript, rss) != 0 || !s.Complete()) {
            state.SkipWithError("the check-out failed");
            return;
        }
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    state.counters["MiB"] = static_cast<double>(s.files->FileBytes()) * kFiles / (1 << 20);
}

// The same files by a generic download into an empty folder.
void GenericDownload(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("the check-in of the files failed");
        return;
    }
    long rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(s);
        state.ResumeTiming();
        if (s.Connector(s.genericScript, rss) != 0 || !s.Complete()) {
            state.SkipWithError("the generic download failed");
            return;
        }
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
}

// Runs after WholeCheckout: the folder holds every file with its record.
void SecondCheckoutNothingChanged(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready || !s.Complete()) {
        state.SkipWithError("no complete check-out to repeat");
        return;
    }
    long rss = 0;
    for (auto _ : state) {
        if (s.Connector(s.checkoutScript, rss) != 0) {
            state.SkipWithError("the check-out failed");
            return;
        }
    }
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
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(s);
        state.ResumeTiming();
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
                           " -K '" + (s.dir / "curl-list").string() + "'");
        if (!s.Complete()) {
            state.SkipWithError("the baseline did not fetch every file");
            return;
        }
        state.counters["tickets"] = ticketCount;
    }
}

} // namespace

BENCHMARK(CurlBaseline)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(GenericDownload)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WholeCheckout)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SecondCheckoutNothingChanged)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
