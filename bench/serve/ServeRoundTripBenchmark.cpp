// 1,000 "search" commands through a running serve, against the same 1,000 requests sent
// straight to the simulator with libcurl, in one run. Each benchmark reports the median and
// the 95th percentile round trip as counters, and the new connections per request on both
// sides: opened by this process (client_conn_per_req) and accepted by the simulator
// (sim_conn_per_req, from its count of accepted connections).
//
// PingWhileBusy: "ping" through the serve while 16 searches of 3 s each are queued (one runs,
// fifteen wait) and 16 connections send their headers a byte at a time (each one reopened as
// soon as the serve cuts it off). Reports the median, 95th percentile and slowest ping.
//
// LargeSearch: a search answered with 20,000 objects (5.6 MB) by a PLM server in this process
// that sends the same prebuilt answer every time, so only the connector's own cost differs.
// Each round sends it straight to that server with libcurl (the baseline), through a running
// serve, and with "plmcsa-connector run" (a process of its own: start-up, the plug-in loaded,
// Response.xml written), in an order that turns every round. Reports the medians and the
// ratios serve/direct and run/direct.
#include "net/KORHttpClient.h"
#include "support/ChildProcess.h"
#include "support/LoopbackSocket.h"
#include "support/SimProcess.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* kSearch =
    "<request cname=\"search\"><query name=\"BOLT-M8-00*\" type=\"Part\"/></request>";

// A fresh folder (removed at the end) for a connector's configuration and its serve's port
// file, and the connector's command lines against the PLM server at a URL.
struct ConnectorFolder {
    std::filesystem::path dir;

    explicit ConnectorFolder(const std::string& prefix)
        : dir(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "connector.conf") << "\n";
    }
    ~ConnectorFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::vector<std::string> Argv(const std::string& serverUrl,
                                  const std::vector<std::string>& tail) const {
        std::vector<std::string> argv = {PLMCSA_CONNECTOR_PATH,
                                         "--config",
                                         (dir / "connector.conf").string(),
                                         "--plugin",
                                         PLMCSA_PLUGIN_PATH,
                                         "--server-url",
                                         serverUrl,
                                         "--port-file",
                                         (dir / "port").string()};
        argv.insert(argv.end(), tail.begin(), tail.end());
        return argv;
    }
    // Starts "serve" on a free port; returns the token of its port file.
    std::string Serve(ChildProcess& serve, const std::string& serverUrl) const {
        serve.Start(Argv(serverUrl, {"serve", "--port", "0"}));
        std::ifstream in(dir / "port");
        int port = 0;
        std::string token;
        in >> port >> token;
        return token;
    }
};

// A command sent to the serve on the port with its token, never through a proxy.
KORHttpRequest ServeCommand(int port, const std::string& token, const std::string& command,
                            const std::string& body) {
    KORHttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/command/" + command;
    request.body = body;
    request.content_type = "application/xml";
    request.use_cookies = false;
    request.no_proxy = true;
    request.headers.Add("X-PLMCSA-Token", token);
    return request;
}

// The search as the connector sends it to a PLM server.
std::vector<KORHttpFormPart> SearchParts() {
    return {
        KORHttpFormPart::Text("Command", "search"),
        KORHttpFormPart::Text("__body", kSearch, "application/xml"),
        KORHttpFormPart::Text("__bodyformat", "XML"),
    };
}

struct Servers {
    ConnectorFolder folder{"plmcsa-bench-"};
    SimProcess sim;
    ChildProcess serve;
    std::string token;

    Servers() {
        sim.Start({"--seed", "demo", "--no-auth"}, folder.dir / "sim");
        token = folder.Serve(serve, "http://127.0.0.1:" + std::to_string(sim.Port()));
    }
    ~Servers() {
        serve.Stop();
        sim.Stop();
    }
};

Servers& TheServers() {
    static Servers servers;
    return servers;
}

void Report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[micros.size() * 95 / 100];
}

// The simulator's connections and searches so far.
std::pair<double, double> SimulatorCounts(const SimProcess& sim) {
    const nlohmann::json state = sim.State();
    if (!state.is_object()) {
        return {0, 0};
    }
    return {state.value("connections", 0.0),
            static_cast<double>(SimProcess::Requests(state, "handleSearchCommand"))};
}

template <class Send> void Measure(benchmark::State& state, Send send) {
    std::vector<double> micros;
    micros.reserve(1000);
    const KORHttpStatistics clientBefore = KORHttpClient::GetStatistics();
    const auto simBefore = SimulatorCounts(TheServers().sim);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        KORHttpResponse response;
        if (FAILED(send(response)) || response.status != 200 ||
            response.body.find("BOLT-M8-00") == std::string::npos) {
            state.SkipWithError("a search failed");
            return;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    Report(state, micros);
    const KORHttpStatistics clientAfter = KORHttpClient::GetStatistics();
    const auto simAfter = SimulatorCounts(TheServers().sim);
    if (clientAfter.requests > clientBefore.requests) {
        state.counters["client_conn_per_req"] =
            static_cast<double>(clientAfter.connections - clientBefore.connections) /
            static_cast<double>(clientAfter.requests - clientBefore.requests);
    }
    if (simAfter.second > simBefore.second) {
        // Less the connection of the second state request.
        state.counters["sim_conn_per_req"] =
            (simAfter.first - simBefore.first - 1) / (simAfter.second - simBefore.second);
    }
}

void ThroughServe(benchmark::State& state) {
    Servers& s = TheServers();
    const KORHttpRequest request = ServeCommand(s.serve.Port(), s.token, "search", kSearch);
    const KORHttpClient client;
    Measure(state, [&](KORHttpResponse& response) { return client.Perform(request, response); });
}

void StraightToSimulator(benchmark::State& state) {
    Servers& s = TheServers();
    const KORUnicodeString url =
        "http://127.0.0.1:" + std::to_string(s.sim.Port()) + "/plmcsa/command/handleSearchCommand";
    const std::vector<KORHttpFormPart> parts = SearchParts();
    const KORHttpClient client;
    Measure(state, [&](KORHttpResponse& response) { return client.Post(url, parts, response); });
}

void PingWhileBusy(benchmark::State& state) {
    Servers& s = TheServers();
    const int port = s.serve.Port();
    // Every search from now on takes 3 s at the simulator.
    KORHttpResponse added;
    KORHttpClient().PostBody("http://127.0.0.1:" + std::to_string(s.sim.Port()) + "/sim/faults",
                             R"({"target":"handleSearchCommand","kind":"delay","delay_ms":3000,)"
                             R"("times":16})",
                             "application/json", added);
    if (added.status != 200) {
        state.SkipWithError("the simulator took no fault");
        return;
    }
    std::vector<std::thread> searches;
    std::atomic<int> answered{0};
    for (int i = 0; i < 16; ++i) {
        searches.emplace_back([&s, &answered, port] {
            KORHttpRequest request = ServeCommand(port, s.token, "search", kSearch);
            request.timeout_ms = 120000;
            KORHttpSettings patient = KORHttpClient::GetDefaultSettings();
            patient.low_speed_limit_bytes = 0;
            KORHttpResponse response;
            KORHttpClient(patient).Perform(request, response);
            ++answered;
        });
    }
    std::atomic<bool> done{false};
    std::thread slow([&done, port] {
        std::vector<int> fds(16, -1);
        while (!done.load()) {
            for (int& fd : fds) {
                if (fd < 0 || ::send(fd, "P", 1, MSG_NOSIGNAL) != 1) {
                    if (fd >= 0) {
                        ::close(fd);
                    }
                    fd = LoopbackSocket::Connect(port);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const KORHttpRequest ping = ServeCommand(port, s.token, "ping", "<request cname=\"ping\"/>");
    const KORHttpClient client;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        KORHttpResponse response;
        if (FAILED(client.Perform(ping, response)) || response.status != 200 ||
            response.body.find("result=\"success\"") == std::string::npos) {
            state.SkipWithError("a ping failed");
            break;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    slow.join();
    // How many of the 16 searches were answered while the pings ran (few: they were queued).
    state.counters["searches_done"] = answered.load();
    Report(state, micros);
    if (!micros.empty()) {
        state.counters["max_us"] = micros.back();
    }
    // Stopping the serve answers the queued searches at once; the running one ends first.
    s.serve.Stop(std::chrono::seconds(10));
    for (auto& t : searches) {
        t.join();
    }
}

constexpr int kLargeSearchObjects = 20000;

// The answer of a search that finds kLargeSearchObjects parts, shaped as the simulator's.
std::string LargeSearchAnswer() {
    std::string out = "<response cname=\"search\" result=\"success\" state=\"StateSuccessful\">"
                      "<info><cadobjectlist count=\"" +
                      std::to_string(kLargeSearchObjects) + "\">";
    for (int i = 0; i < kLargeSearchObjects; ++i) {
        const std::string n = std::to_string(100000 + i);
        out += "<cadobject cadid=\"KESTREL-" + n + "\" phid=\"6F1C0000000000000000000000" + n +
               "\" type=\"Part\" name=\"BOLT-M8-" + n + "\" filename=\"bolt-m8-" + n +
               ".prt\" revision=\"A\" cadorigin=\"KESTREL\" authfilesize=\"4096\" "
               "hashcode=\"0123456789abcdef0123456789abcdef\" locked=\"false\" lockedby=\"\"/>";
    }
    return out + "</cadobjectlist></info></response>";
}

struct LargeSearch {
    ConnectorFolder folder{"plmcsa-bench-large-"};
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string answer = LargeSearchAnswer();
    ChildProcess serve;
    std::string token;

    LargeSearch() {
        std::ofstream(folder.dir / "Request.xml") << kSearch;
        server.Post("/plmcsa/command/handleSearchCommand",
                    [this](const httplib::Request&, httplib::Response& res) {
                        res.set_content(answer, "application/xml");
                    });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        token = folder.Serve(serve, Url());
    }
    ~LargeSearch() {
        serve.Stop();
        server.stop();
        thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void LargeSearchRoundTrips(benchmark::State& state) {
    LargeSearch s;
    const KORHttpClient client;
    const KORUnicodeString direct =
        "http://127.0.0.1:" + std::to_string(s.port) + "/plmcsa/command/handleSearchCommand";
    const std::vector<KORHttpFormPart> parts = SearchParts();
    const KORHttpRequest viaServe = ServeCommand(s.serve.Port(), s.token, "search", kSearch);
    const std::vector<std::string> run =
        s.folder.Argv(s.Url(), {"run", "search", (s.folder.dir / "Request.xml").string()});
    const std::string expected = "BOLT-M8-" + std::to_string(100000 + kLargeSearchObjects - 1);

    using Clock = std::chrono::steady_clock;
    std::vector<double> directMs, serveMs, runMs;
    int round = 0;
    for (auto _ : state) {
        const auto timed = [](auto work) {
            const auto start = Clock::now();
            const bool ok = work();
            return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                      : -1.0;
        };
        const auto straight = [&] {
            KORHttpResponse response;
            return SUCCEEDED(client.Post(direct, parts, response)) && response.status == 200 &&
                   response.body.find(expected) != std::string::npos;
        };
        const auto served = [&] {
            KORHttpResponse response;
            return SUCCEEDED(client.Perform(viaServe, response)) && response.status == 200 &&
                   response.body.find(expected) != std::string::npos;
        };
        const auto ran = [&] {
            const CommandOutcome outcome = ChildProcess::Run(run);
            return outcome.exitStatus == 0 && outcome.out.find(expected) != std::string::npos;
        };
        double d = 0, v = 0, r = 0;
        switch (round++ % 3) {
        case 0:
            d = timed(straight), v = timed(served), r = timed(ran);
            break;
        case 1:
            v = timed(served), r = timed(ran), d = timed(straight);
            break;
        default:
            r = timed(ran), d = timed(straight), v = timed(served);
            break;
        }
        if (d < 0 || v < 0 || r < 0) {
            state.SkipWithError("a large search failed");
            return;
        }
        directMs.push_back(d);
        serveMs.push_back(v);
        runMs.push_back(r);
    }
    const double d = Median(directMs);
    state.counters["direct_ms"] = d;
    state.counters["serve_ms"] = Median(serveMs);
    state.counters["run_ms"] = Median(runMs);
    state.counters["serve_per_direct"] = d > 0 ? Median(serveMs) / d : 0;
    state.counters["run_per_direct"] = d > 0 ? Median(runMs) / d : 0;
}

} // namespace

BENCHMARK(LargeSearchRoundTrips)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(StraightToSimulator)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThroughServe)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PingWhileBusy)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
