// The whole check-in of 2,000 files (2 GiB; PLMCSA_BENCH_CHECKIN_MIB for a smaller run) against
// the simulator, against a baseline of the same work done by standard tools: md5sum in
// parallel for the hash codes, then the same uploads with curl in parallel, with the same
// tickets. Also the connector's peak resident memory during its check-in.
#include "net/KORHttpClient.h"
#include "net/KORSysSetCookie.h"
#include "support/ChildProcess.h"
#include "support/SimProcess.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFiles = 2000;
constexpr int kParallel = 4; // tickets, and so concurrent uploads, on both sides

struct Setup {
    std::filesystem::path dir;
    std::filesystem::path files;
    SimProcess sim;
    std::string url;
    std::size_t fileBytes = 0;

    Setup() {
        const char* mib = std::getenv("PLMCSA_BENCH_CHECKIN_MIB");
        const std::size_t total = static_cast<std::size_t>(mib ? std::atol(mib) : 2048) << 20;
        fileBytes = total / kFiles;
        dir = std::filesystem::temp_directory_path() /
              ("plmcsa-bench-checkin-" + std::to_string(::getpid()));
        files = dir / "assembly";
        std::filesystem::create_directories(files);
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block((fileBytes + 7) / 8);
        for (int i = 0; i < kFiles; ++i) {
            for (auto& word : block) {
                word = random();
            }
            std::ofstream(files / ("part" + std::to_string(i) + ".prt"), std::ios::binary)
                .write(reinterpret_cast<const char*>(block.data()),
                       static_cast<std::streamsize>(fileBytes));
        }
        sim.Start({"--seed", "demo"}, dir / "sim");
        url = sim.Url();
        Post(url + "/sim/config", "{\"ticket_split\":" + std::to_string(kFiles / kParallel) + "}");

        std::ofstream request(dir / "checkin.xml");
        request << "<request cname=\"checkinEx\" version=\"9.0\"><cadobjectlist>";
        for (int i = 0; i < kFiles; ++i) {
            request << "<cadobject cadid=\"B" << i << "\" selected=\"true\" type=\"Part\" "
                    << "bustype=\"Part\" filename=\"part" << i << ".prt\" dirname=\""
                    << files.string() << "\" cadorigin=\"KESTREL\"/>";
        }
        request << "</cadobjectlist></request>";
        request.close();
        std::ofstream(dir / "login.xml")
            << "<request cname=\"loginEx\"><credentials username=\"demo\" "
               "password=\"demo\"/></request>";
        std::ofstream(dir / "script") << "loginEx " << (dir / "login.xml").string() << "\n"
                                      << "checkinEx " << (dir / "checkin.xml").string() << "\n";
        std::ofstream(dir / "connector.conf") << "\n";
    }
    ~Setup() {
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static void Post(const std::string& target, const std::string& json) {
        KORHttpResponse response;
        KORHttpClient().PostBody(target, json, "application/json", response);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Runs a program to its end; returns its exit status and its peak resident memory in KiB.
int RunMeasured(const std::vector<std::string>& argv, long& maxRssKiB) {
    const CommandOutcome outcome = ChildProcess::Run(argv, std::chrono::minutes(30));
    maxRssKiB = outcome.maxRssKiB;
    return outcome.exitStatus;
}

void WholeCheckin(benchmark::State& state) {
    Setup& s = TheSetup();
    long rss = 0;
    for (auto _ : state) {
        const int status = RunMeasured(
            {PLMCSA_CONNECTOR_PATH, "--config", (s.dir / "connector.conf").string(), "--plugin",
             PLMCSA_PLUGIN_PATH, "--server-url", s.url, "--registry-url", s.url, "--tenant", "T1",
             "--integration", "KESTREL", "session", (s.dir / "script").string()},
            rss);
        if (status != 0) {
            state.SkipWithError("the check-in failed");
            return;
        }
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    state.counters["MiB"] = static_cast<double>(s.fileBytes) * kFiles / (1 << 20);
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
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
    const KORHttpClient client;
    int round = 0;
    for (auto _ : state) {
        const std::string transaction = "baseline-" + std::to_string(++round);
        KORSysSetCookie::Clear();
        KORHttpResponse login;
        client.Post(s.url + "/plmcsa/command/handleLoginExCommandForPLMCSA",
                    {KORHttpFormPart::Text("__body",
                                           "<request cname=\"loginEx\"><credentials "
                                           "username=\"demo\" password=\"demo\"/></request>",
                                           "application/xml"),
                     KORHttpFormPart::Text("__bodyformat", "XML")},
                    login);
        Shell("find '" + s.files.string() + "' -type f -print0 | xargs -0 -P $(nproc) -n 50 " +
              "md5sum > /dev/null");
        nlohmann::json input = nlohmann::json::array();
        for (int i = 0; i < kFiles; ++i) {
            input.push_back(
                {{"cadid", "B" + std::to_string(i)},
                 {"cadType", "Part"},
                 {"bustype", "Part"},
                 {"streamKind", ""},
                 {"format", ""},
                 {"cadOrigin", ""},
                 {"fileNamePath", (s.files / ("part" + std::to_string(i) + ".prt")).string()},
                 {"count", "1"},
                 {"fileSizeInBytes", std::to_string(s.fileBytes)}});
        }
        KORHttpResponse tickets;
        client.Post(s.url + "/plmcsa/command/getMultipleTicketsForCheckin",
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
                    [command, slot, &receipts] { receipts[slot] = Shell(command); });
            }
        }
        const std::string metadata =
            Command(client, s.url, "handleXCheckinExCommand",
                    {KORHttpFormPart::Text("TransactionUID", transaction),
                     KORHttpFormPart::Text("TransactionStatus", "Continue"),
                     KORHttpFormPart::Text("FileName", "checkinfiles.xml"),
                     KORHttpFormPart::Text("__body",
                                           Shell("cat '" + (s.dir / "checkin.xml").string() + "'"),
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
            Command(client, s.url, "handleCheckinExCommitCommand",
                    {KORHttpFormPart::Text("TransactionUID", transaction),
                     KORHttpFormPart::Text("__body", commit.dump(), "application/json"),
                     KORHttpFormPart::Text("__bodyformat", "json")});
        if (committed.find("state=\"StateSuccessful\"") == std::string::npos) {
            state.SkipWithError("the baseline commit failed");
            return;
        }
        state.counters["tickets"] = static_cast<double>(uploads.size());
    }
}

} // namespace

BENCHMARK(ToolsBaseline)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WholeCheckin)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
