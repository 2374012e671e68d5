// The whole check-out of 10,000 files (2 GiB; PLMCSA_BENCH_CHECKOUT_MIB for a smaller run)
// from the simulator into an empty folder, against a baseline of the same files fetched with
// curl in parallel with the same tickets and the same concurrency; a second check-out with
// nothing changed (it fetches nothing); the connector's peak resident memory during the first;
// the generic download of the same files (their facts from the stream information).
#include "fcs/TAVPLMCSAFCSClient.h"
#include "net/KORHttpClient.h"
#include "net/KORSysSetCookie.h"
#include "support/ChildProcess.h"
#include "support/SimProcess.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <unistd.h>

namespace {

constexpr int kFiles = 10000;
// Files fetched at once, on both sides: the connector's transfer engine runs this many.
constexpr int kParallel = static_cast<int>(TAVPLMCSAFCSClient::DefaultMaxConcurrentTransfers);
constexpr int kTickets = 4;

struct Setup {
    std::filesystem::path dir;
    std::filesystem::path files;
    std::filesystem::path out;
    SimProcess sim;
    std::string url;
    std::size_t fileBytes = 0;
    bool ready = false;

    Setup() {
        const char* mib = std::getenv("PLMCSA_BENCH_CHECKOUT_MIB");
        const std::size_t total = static_cast<std::size_t>(mib ? std::atol(mib) : 2048) << 20;
        fileBytes = total / kFiles;
        dir = std::filesystem::temp_directory_path() /
              ("plmcsa-bench-checkout-" + std::to_string(::getpid()));
        files = dir / "assembly";
        out = dir / "out";
        std::filesystem::create_directories(files);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block((fileBytes + 7) / 8);
        for (int i = 0; i < kFiles; ++i) {
            for (auto& word : block) {
                word = random();
            }
            std::ofstream(files / Name(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(block.data()),
                       static_cast<std::streamsize>(fileBytes));
        }
        sim.Start({"--seed", "demo"}, dir / "sim");
        url = sim.Url();
        Post(url + "/sim/config",
             "{\"ticket_split\":" + std::to_string(kFiles / kTickets) + ",\"job_polls\":1}");
        std::ofstream checkin(dir / "checkin.xml");
        checkin << "<request cname=\"checkinEx\" version=\"9.0\"><cadobjectlist>";
        for (int i = 0; i < kFiles; ++i) {
            checkin << "<cadobject cadid=\"O" << i << "\" selected=\"true\" type=\"Part\" "
                    << "bustype=\"Part\" filename=\"" << Name(i) << "\" dirname=\""
                    << files.string() << "\" cadorigin=\"KESTREL\"/>";
        }
        checkin << "</cadobjectlist></request>";
        checkin.close();
        std::ofstream checkout(dir / "checkout.xml");
        checkout << "<request cname=\"checkoutEx\" cse=\"KESTREL\" workingdirectory=\""
                 << out.string() << "\" warnonfileoverwrite=\"FALSE\"><cadobjectlist>";
        for (int i = 0; i < kFiles; ++i) {
            checkout << "<cadobject cadid=\"O" << i << "\"/>";
        }
        checkout << "</cadobjectlist></request>";
        checkout.close();
        // The generic download of the same objects, named by cadid only: the file facts
        // come from the server's stream information.
        std::ofstream generic(dir / "generic.xml");
        generic << "<request cname=\"checkoutEx\" mode=\"genericdownload\" cse=\"KESTREL\" "
                << "workingdirectory=\"" << out.string()
                << "\" warnonfileoverwrite=\"FALSE\"><cadobjectlist>";
        for (int i = 0; i < kFiles; ++i) {
            generic << "<cadobject cadid=\"O" << i << "\" type=\"Part\"/>";
        }
        generic << "</cadobjectlist></request>";
        generic.close();
        std::ofstream(dir / "generic-script")
            << "loginEx " << (dir / "login.xml").string() << "\n"
            << "checkoutEx_genericdownload " << (dir / "generic.xml").string() << "\n";
        std::ofstream(dir / "login.xml") << "<request cname=\"loginEx\"><credentials "
                                            "username=\"demo\" password=\"demo\"/></request>";
        std::ofstream(dir / "checkin-script")
            << "loginEx " << (dir / "login.xml").string() << "\n"
            << "checkinEx " << (dir / "checkin.xml").string() << "\n";
        std::ofstream(dir / "checkout-script")
            << "loginEx " << (dir / "login.xml").string() << "\n"
            << "checkoutEx " << (dir / "checkout.xml").string() << "\n";
        std::ofstream(dir / "connector.conf") << "\n";
        long rss = 0;
        ready = Connector("checkin-script", rss) == 0;
    }
    ~Setup() {
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static std::string Name(int i) { return "part" + std::to_string(i) + ".prt"; }
    static void Post(const std::string& target, const std::string& json) {
        KORHttpResponse response;
        KORHttpClient().PostBody(target, json, "application/json", response);
    }
    int Connector(const std::string& script, long& maxRssKiB) const {
        const CommandOutcome outcome = ChildProcess::Run(
            {PLMCSA_CONNECTOR_PATH, "--config", (dir / "connector.conf").string(), "--plugin",
             PLMCSA_PLUGIN_PATH, "--server-url", url, "--registry-url", url, "--tenant", "T1",
             "--integration", "KESTREL", "--timeout", "600", "--job-timeout", "1200", "session",
             (dir / script).string()},
            std::chrono::minutes(30));
        maxRssKiB = outcome.maxRssKiB;
        if (outcome.exitStatus != 0 ||
            outcome.out.find("result=\"failure\"") != std::string::npos) {
            std::fprintf(stderr, "%s failed: %s\n%s\n", script.c_str(),
                         outcome.out.substr(0, 2000).c_str(), outcome.err.substr(0, 2000).c_str());
        }
        return outcome.exitStatus == 0 &&
                       outcome.out.find("result=\"failure\"") == std::string::npos
                   ? 0
                   : 1;
    }
    bool Complete() const {
        for (int i = 0; i < kFiles; i += 997) {
            std::error_code ec;
            if (std::filesystem::file_size(out / Name(i), ec) != fileBytes) {
                return false;
            }
        }
        return true;
    }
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
        if (s.Connector("checkout-script", rss) != 0 || !s.Complete()) {
            state.SkipWithError("the check-out failed");
            return;
        }
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    state.counters["MiB"] = static_cast<double>(s.fileBytes) * kFiles / (1 << 20);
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
        if (s.Connector("generic-script", rss) != 0 || !s.Complete()) {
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
        if (s.Connector("checkout-script", rss) != 0) {
            state.SkipWithError("the check-out failed");
            return;
        }
    }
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
        KORSysSetCookie::Clear();
        KORHttpResponse login;
        client.Post(s.url + "/plmcsa/command/handleLoginExCommandForPLMCSA",
                    {KORHttpFormPart::Text("__body",
                                           "<request cname=\"loginEx\"><credentials "
                                           "username=\"demo\" password=\"demo\"/></request>",
                                           "application/xml"),
                     KORHttpFormPart::Text("__bodyformat", "XML")},
                    login);
        nlohmann::json input = nlohmann::json::array();
        for (int i = 0; i < kFiles; ++i) {
            input.push_back({{"cadid", "O" + std::to_string(i)},
                             {"filename", Setup::Name(i)},
                             {"dirname", s.out.string()}});
        }
        KORHttpResponse tickets;
        client.Post(s.url + "/plmcsa/command/getTicketForCheckout",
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
        Shell("curl -sf --parallel --parallel-max " + std::to_string(kParallel) + " -K '" +
              (s.dir / "curl-list").string() + "'");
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
