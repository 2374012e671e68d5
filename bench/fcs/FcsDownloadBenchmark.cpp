// Downloads of many files from the simulator's FCS (500 files, 256 MiB in all;
// PLMCSA_BENCH_FCS_MIB for another total) through the FCS client's transfer engine (four at
// once, each written beside its target, checked against its size and MD5 and renamed into
// place) against `curl --parallel --parallel-max 4` fetching the same URLs straight into the
// same files, in the same run. "/1": every file is there already and gets replaced (the
// engine then forces each file to the disk before its rename; curl overwrites in place).
#include "core/TAVPLMCSAClientUtils.h"
#include "fcs/TAVPLMCSAFCSClient.h"
#include "fcs/TAVPLMCSAFCSClientFactory.h"
#include "fcs/TAVPLMCSAFCSDownloadJob.h"
#include "fcs/TAVPLMCSATicketFactory.h"
#include "support/ChildProcess.h"
#include "support/SimProcess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The hash of 32 hex digits (a zero hash for anything else).
TAVPLMCSAMD5Hash Md5(std::string_view hex) {
    TAVPLMCSAMD5Hash hash;
    TAVPLMCSAMD5Hash::FromHex(hex, hash);
    return hash;
}

// The total size is divided by this count, so more files means smaller ones, not more data.
constexpr int kFiles = 500;
constexpr int kConcurrent = 4;

// Starts the simulator and asks it for a download ticket covering all files. The flag ok is set
// last, so any early return leaves it false and the benchmarks skip themselves. The vectors names,
// sizes and md5s run in parallel: index i is the same file in each.
struct Setup {
    SimProcess sim;
    std::filesystem::path dir;
    std::string ticket;
    std::string url;
    std::vector<std::string> names;
    std::vector<std::int64_t> sizes;
    std::vector<std::string> md5s;
    std::int64_t bytes = 0;
    bool ok = false;

    Setup() {
        const char* mib = std::getenv("PLMCSA_BENCH_FCS_MIB");
        // The shift turns MiB into bytes: 256 becomes 268,435,456. Divided among 500 files with
        // integer division, that is 536,870 bytes each, so the files add up to 268,435,000,
        // slightly less than asked for.
        const std::int64_t total = static_cast<std::int64_t>(mib ? std::atol(mib) : 256) << 20;
        dir = std::filesystem::temp_directory_path() /
              ("plmcsa-bench-fcs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        if (!sim.Start({})) {
            return;
        }
        nlohmann::json files = nlohmann::json::array();
        for (int i = 0; i < kFiles; ++i) {
            files.push_back(
                {{"name", "part" + std::to_string(i) + ".prt"}, {"size", total / kFiles}});
        }
        std::string answer;
        if (sim.Post("/sim/fcs/download-ticket", nlohmann::json{{"files", files}}.dump(),
                     &answer) != 200) {
            return;
        }
        const auto body = nlohmann::json::parse(answer);
        ticket = body["ticket"];
        url = body["url"];
        for (const auto& f : body["files"]) {
            names.push_back(f["name"]);
            sizes.push_back(f["size"]);
            md5s.push_back(f["md5"]);
            // Summed from the sizes in the simulator's answer, so the reported throughput rests on
            // what it offers and not on the size requested.
            bytes += sizes.back();
        }
        ok = true;
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // An empty folder, or with replace one holding an older file of every name.
    void Fresh(const std::filesystem::path& folder, bool replace) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder);
        // With replace false the condition fails at once and the folder stays empty.
        for (std::size_t i = 0; replace && i < names.size(); ++i) {
            std::ofstream(folder / names[i]) << "an older version";
        }
    }
};

// Both benchmarks share one simulator, one ticket and one set of files. Construction waits for the
// first call, and the folder is removed when the static is destroyed at exit.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void Report(benchmark::State& state, const Setup& s) {
    state.counters["files"] = kFiles;
    state.counters["MiB"] = static_cast<double>(s.bytes) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

void EngineDownload(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    TAVIPLMCSAFCSClient_var client;
    TAVPLMCSAFCSClientFactory::CreateFCSClientObject("TAVPLMCSAFCSClient", client);
    // The limit is set on the concrete class, hence the cast. It uses the same constant as curl's
    // --parallel-max, which keeps the two runs comparable.
    TAVPLMCSAFCSClient_var::Cast(client)->SetMaxConcurrentTransfers(kConcurrent);
    const std::filesystem::path out = s.dir / "engine";
    for (auto _ : state) {
        // Emptying or refilling the folder and building the ticket are kept out of the timing;
        // only the transfer counts.
        state.PauseTiming();
        s.Fresh(out, state.range(0) != 0);
        TAVXPLMCSATicketInfo_var info(new TAVXPLMCSATicketInfo());
        info->SetDirection(TAVXPLMCSATicketInfo::Direction::Download);
        TAVXIPLMCSATicket_var ticket;
        TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket);
        KORStringList names, paths, cadids;
        TAVPLMCSAMD5Dictionary hashes;
        // The three lists belong together by position, so every file must be appended to each of
        // them in the same order. The file name also serves as the cadid and as the key under
        // which the hash and the expected size are stored.
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            names.Append(s.names[i]);
            paths.Append((out / s.names[i]).string());
            cadids.Append(s.names[i]);
            hashes.Insert(s.names[i], Md5(s.md5s[i]));
            info->SetExpectedSize(s.names[i], s.sizes[i]);
        }
        ticket->SetLocationQvFilesList(names);
        ticket->SetLocationFilesList(paths);
        ticket->SetLocationCadIdList(cadids);
        ticket->SetLocationURL(s.url);
        ticket->SetLocationTicketInfo(s.ticket);
        info->AddTicket(ticket);
        info->SetExpectedHashes(hashes);
        state.ResumeTiming();
        if (FAILED(client->Transfer(info))) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    Report(state, s);
}

void CurlParallelBaseline(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    const std::filesystem::path out = s.dir / "curl";
    // Written once, as the URLs and targets are the same in every iteration. The block around the
    // stream closes it, so the whole configuration is on disk before curl opens it.
    const std::filesystem::path config = s.dir / "curl.conf";
    {
        std::ofstream file(config);
        for (const std::string& name : s.names) {
            // In a curl configuration each output belongs to the url given with it, so the two
            // lines must stay paired.
            file << "url = \"" << TAVPLMCSAFCSDownloadJob::BuildUrl(s.url, s.ticket, name).str()
                 << "\"\n"
                 << "output = \"" << (out / name).string() << "\"\n";
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        s.Fresh(out, state.range(0) != 0);
        state.ResumeTiming();
        // The time includes starting curl and reading its configuration. With --fail an HTTP error
        // counts as a failed transfer instead of having its error page saved as the file.
        const CommandOutcome outcome = ChildProcess::Run(
            {"/usr/bin/curl", "--silent", "--fail", "--parallel", "--parallel-max",
             std::to_string(kConcurrent), "--config", config.string()},
            std::chrono::minutes(30));
        if (outcome.exitStatus != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    Report(state, s);
}

// Argument 0 downloads into an empty folder, 1 over existing files. Real time is used because the
// CPU time of the calling thread would miss work done elsewhere, most plainly in the curl process.
BENCHMARK(EngineDownload)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(CurlParallelBaseline)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
