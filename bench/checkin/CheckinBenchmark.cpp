// The whole check-in of 2,000 files (2 GiB; PLMCSA_BENCH_CHECKIN_MIB for a smaller run) against
// the simulator, against a baseline of the same work done by standard tools: md5sum in
// parallel for the hash codes, then the same uploads with curl in parallel, with the same
// tickets. The two run interleaved, PLMCSA_BENCH_ROUNDS rounds (3), the order alternated
// between rounds, the file system synced before every run (and the page cache dropped first
// with PLMCSA_BENCH_DROP_CACHES=1, which needs root and empties the cache of the whole
// machine). Also the connector's peak resident memory, and the simulator's two shares of the
// wall time of the run it served (BenchSimShare): the wait share (the time it worked on
// requests it had fully received) and the CPU share (its CPU time).
#include "net/KORHttpClient.h"
#include "support/BenchCadFolder.h"
#include "support/BenchConnectorRun.h"
#include "support/BenchShell.h"
#include "support/BenchSimShare.h"
#include "support/BenchSimulator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFiles = 2000;
constexpr int kParallel = 4; // tickets, and so concurrent uploads, on both sides

struct Setup {
    std::filesystem::path dir;
    std::unique_ptr<BenchCadFolder> files;
    BenchSimulator sim;
    std::unique_ptr<BenchConnectorRun> connector;
    std::filesystem::path script;
    bool ready = false;
    // Per side: the wall time and the simulator's shares of each run.
    std::map<std::string, std::vector<BenchSimShares>> runs;

    Setup() {
        const char* mib = std::getenv("PLMCSA_BENCH_CHECKIN_MIB");
        const std::size_t total = static_cast<std::size_t>(mib ? std::atol(mib) : 2048) << 20;
        dir = std::filesystem::temp_directory_path() /
              ("plmcsa-bench-checkin-" + std::to_string(::getpid()));
        files = std::make_unique<BenchCadFolder>(dir / "assembly", kFiles, total / kFiles);
        ready = files->Write(42) && files->WriteCheckinRequest(dir / "checkin.xml", "B") &&
                sim.Start(dir / "sim", {{"ticket_split", kFiles / kParallel}});
        connector = std::make_unique<BenchConnectorRun>(dir, sim.Url());
        script = connector->Script("script", "checkinEx", dir / "checkin.xml");
    }
    ~Setup() {
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Setup* g_setup = nullptr; // made by the first benchmark that runs

Setup& TheSetup() {
    static Setup setup;
    g_setup = &setup;
    return setup;
}

// Settles the caches before a run: what earlier runs wrote reaches the disk.
void SettleCaches() {
    ::sync();
    const char* drop = std::getenv("PLMCSA_BENCH_DROP_CACHES");
    if (drop && std::string(drop) == "1") {
        std::ofstream("/proc/sys/vm/drop_caches") << "1\n";
    }
}

// The counters of the simulator's part in a run.
void ShareCounters(benchmark::State& state, const BenchSimShares& shares) {
    state.counters["sim_wait_%"] = shares.WaitShare() * 100;
    state.counters["sim_cpu_%"] = shares.CpuShare() * 100;
    state.counters["sim_cpu_s"] = shares.cpuSeconds;
}

void WholeCheckin(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("the set-up failed");
        return;
    }
    SettleCaches();
    BenchRunOutcome run;
    BenchSimShares share;
    for (auto _ : state) {
        const BenchSimShare measure(s.sim);
        run = s.connector->Run(s.script);
        share = measure.End();
        if (!run.ok) {
            state.SkipWithError("the check-in failed");
            return;
        }
    }
    s.runs["connector"].push_back(share);
    std::printf("  simulator busiest: %s\n", share.busiest.c_str());
    state.counters["peak_rss_MiB"] = static_cast<double>(run.maxRssKiB) / 1024.0;
    state.counters["MiB"] = static_cast<double>(s.files->FileBytes()) * kFiles / (1 << 20);
    ShareCounters(state, share);
}

// Sends a command straight to the simulator and polls its job to the end.
nlohmann::json::string_t Command(const KORHttpClient& client, const std::string& url,
                                 const std::string& name, std::vector<KORHttpFormPart> parts) {
    KORHttpResponse response;
    client.Post(url + "/plmcsa/command/" + name, parts, response);
    std::string body = response.body;
    for (int polls = 0; polls < 2000; ++polls) {
        const auto at = body.find("jobid=\"");
        const bool running = body.find("StateSuccessfulIntermediate") != std::string::npos;
        if (!running || at == std::string::npos) {
            break;
        }
        const std::string job = body.substr(at + 7, body.find('"', at + 7) - at - 7);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        KORHttpResponse status;
        client.PostBody(url + "/plmcsa/status/" + job, "", "text/plain", status);
        body = status.body;
    }
    return body;
}

// The same requests made with standard tools: log in, hash with md5sum in parallel, ask for
// the same tickets, upload with curl in parallel (one curl per ticket, as the connector does),
// create the metadata and commit, polling the jobs every 50 ms.
void ToolsBaseline(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("the set-up failed");
        return;
    }
    static int round = 0;
    const KORHttpClient client;
    const std::filesystem::path folder = s.files->Folder();
    const std::size_t fileBytes = s.files->FileBytes();
    SettleCaches();
    BenchSimShares share;
    for (auto _ : state) {
        const BenchSimShare measure(s.sim);
        const std::string transaction = "baseline-" + std::to_string(++round);
        s.sim.Login(client);
        BenchShell::Output("find '" + folder.string() +
                           "' -type f -print0 | xargs -0 -P $(nproc) -n 50 md5sum > /dev/null");
        nlohmann::json input = nlohmann::json::array();
        for (int i = 0; i < kFiles; ++i) {
            input.push_back({{"cadid", "B" + std::to_string(i)},
                             {"cadType", "Part"},
                             {"bustype", "Part"},
                             {"streamKind", ""},
                             {"format", ""},
                             {"cadOrigin", ""},
                             {"fileNamePath", (folder / BenchCadFolder::Name(i)).string()},
                             {"count", "1"},
                             {"fileSizeInBytes", std::to_string(fileBytes)}});
        }
        KORHttpResponse tickets;
        client.Post(s.sim.Url() + "/plmcsa/command/getMultipleTicketsForCheckin",
                    {KORHttpFormPart::Text("TransactionUID", transaction),
                     KORHttpFormPart::Text("__body", nlohmann::json{{"input", input}}.dump(),
                                           "application/json"),
                     KORHttpFormPart::Text("__bodyformat", "JSON")},
                    tickets);
        const auto start = tickets.body.find("<![CDATA[");
        const auto end = tickets.body.find("]]>", start);
        const nlohmann::json answer =
            nlohmann::json::parse(tickets.body.substr(start + 9, end - start - 9), nullptr, false);
        std::vector<std::thread> uploads;
        std::vector<std::string> receipts(16);
        std::vector<nlohmann::json> locations;
        for (const auto& group : answer["response"][0]["TicketInfo"]) {
            for (const auto& [key, location] : group.items()) {
                locations.push_back(location);
                std::string command = "curl -s -F '__fcs__jobTicket=" +
                                      location["locationTicketInfo"].get<std::string>() + "'";
                for (std::size_t i = 0; i < location["locationFilesList"].size(); ++i) {
                    command +=
                        " -F 'file=@" + location["locationFilesList"][i].get<std::string>() +
                        ";filename=" + location["locationQvFilesList"][i].get<std::string>() + "'";
                }
                command += " '" + location["locationURL"].get<std::string>() + "'";
                const std::size_t slot = uploads.size();
                uploads.emplace_back(
                    [command, slot, &receipts] { receipts[slot] = BenchShell::Output(command); });
            }
        }
        const std::string metadata = Command(
            client, s.sim.Url(), "handleXCheckinExCommand",
            {KORHttpFormPart::Text("TransactionUID", transaction),
             KORHttpFormPart::Text("TransactionStatus", "Continue"),
             KORHttpFormPart::Text("FileName", "checkinfiles.xml"),
             KORHttpFormPart::Text(
                 "__body", BenchShell::Output("cat '" + (s.dir / "checkin.xml").string() + "'"),
                 "application/xml", "checkinfiles.xml"),
             KORHttpFormPart::Text("__bodyformat", "XML")});
        for (auto& upload : uploads) {
            upload.join();
        }
        // The commit: the records and, per ticket, the upload page and the md5 per cadid.
        const auto data = metadata.find("<![CDATA[");
        const nlohmann::json created = nlohmann::json::parse(
            metadata.substr(data + 9, metadata.find("]]>", data) - data - 9), nullptr, false);
        std::map<std::string, std::string> phids;
        for (const auto& node : created["response"][0]["CADNODEINFO"]) {
            for (const auto& [cadid, info] : node.items()) {
                phids[cadid] = info["PHID"].get<std::string>();
            }
        }
        nlohmann::json member = nlohmann::json::array({nlohmann::json::array()});
        for (std::size_t t = 0; t < locations.size(); ++t) {
            nlohmann::json md5s = nlohmann::json::object();
            const auto& cadids = locations[t]["cadIdList"];
            const auto& names = locations[t]["locationQvFilesList"];
            for (std::size_t i = 0; i < cadids.size(); ++i) {
                const std::string cadid = cadids[i];
                const std::string marker = "name='md5:" + names[i].get<std::string>() + "' value='";
                const auto at = receipts[t].find(marker);
                md5s[cadid] = receipts[t].substr(at + marker.size(), 32);
                member[0].push_back({{"QVTYPE", "Part"},
                                     {"CVID", phids[cadid]},
                                     {"STORE", "STORE"},
                                     {"FILENAME", names[i]},
                                     {"QVFILENAME", names[i]},
                                     {"CADID", cadid},
                                     {"CADTYPE", "Part"},
                                     {"HASHCODE", md5s[cadid]},
                                     {"FILENAMEWITHPATH", locations[t]["locationFilesList"][i]}});
            }
            member.push_back({receipts[t], locations[t]["locationName"], md5s});
        }
        nlohmann::json commit = {
            {"input", nlohmann::json::array(
                          {{{"KEY_LOCATIONTOOBJINFO",
                             {{locations[0]["locationName"].get<std::string>(), member}}}}})}};
        const std::string committed =
            Command(client, s.sim.Url(), "handleCheckinExCommitCommand",
                    {KORHttpFormPart::Text("TransactionUID", transaction),
                     KORHttpFormPart::Text("__body", commit.dump(), "application/json"),
                     KORHttpFormPart::Text("__bodyformat", "json")});
        share = measure.End();
        if (committed.find("state=\"StateSuccessful\"") == std::string::npos) {
            state.SkipWithError("the baseline commit failed");
            return;
        }
        state.counters["tickets"] = static_cast<double>(uploads.size());
    }
    s.runs["baseline"].push_back(share);
    std::printf("  simulator busiest: %s\n", share.busiest.c_str());
    ShareCounters(state, share);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const char* rounds = std::getenv("PLMCSA_BENCH_ROUNDS");
    const int count = rounds ? std::max(1, std::atoi(rounds)) : 3;
    for (int round = 0; round < count; ++round) {
        // Alternated: baseline first in even rounds, the connector first in odd ones.
        const bool baselineFirst = round % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool baseline = (side == 0) == baselineFirst;
            benchmark::RegisterBenchmark(baseline ? "ToolsBaseline" : "WholeCheckin",
                                         baseline ? ToolsBaseline : WholeCheckin)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_setup) {
        return 0;
    }
    Setup& s = *g_setup;
    std::printf("%s", BenchSimShare::Legend().c_str());
    for (const char* side : {"baseline", "connector"}) {
        if (!s.runs[side].empty()) {
            std::printf("%-10s %s\n", side, BenchSimShare::Summary(s.runs[side]).c_str());
        }
    }
    if (!s.runs["baseline"].empty() && !s.runs["connector"].empty()) {
        std::printf("connector / baseline (medians): %.2f\n",
                    BenchSimShare::MedianWall(s.runs["connector"]) /
                        BenchSimShare::MedianWall(s.runs["baseline"]));
    }
    return 0;
}
