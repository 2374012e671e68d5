// 1,000 "search" commands through a running serve, against the same 1,000 requests sent
// straight to the simulator with libcurl, in one run. Each benchmark reports the median and
// the 95th percentile round trip as counters.
#include "net/KORHttpClient.h"
#include "support/ChildProcess.h"
#include "support/SimProcess.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

const char* kSearch =
    "<request cname=\"search\"><query name=\"BOLT-M8-00*\" type=\"Part\"/></request>";

struct Servers {
    std::filesystem::path dir;
    SimProcess sim;
    ChildProcess serve;
    std::string token;

    Servers() {
        dir =
            std::filesystem::temp_directory_path() / ("plmcsa-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "connector.conf") << "\n";
        sim.Start({"--seed", "demo", "--no-auth"}, dir / "sim");
        serve.Start({PLMCSA_CONNECTOR_PATH, "--config", (dir / "connector.conf").string(),
                     "--plugin", PLMCSA_PLUGIN_PATH, "--server-url",
                     "http://127.0.0.1:" + std::to_string(sim.Port()), "--port-file",
                     (dir / "port").string(), "serve", "--port", "0"});
        std::ifstream in(dir / "port");
        int port = 0;
        in >> port >> token;
    }
    ~Servers() {
        serve.Stop();
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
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

template <class Send> void Measure(benchmark::State& state, Send send) {
    std::vector<double> micros;
    micros.reserve(1000);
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
}

void ThroughServe(benchmark::State& state) {
    Servers& s = TheServers();
    KORHttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(s.serve.Port()) + "/command/search";
    request.body = kSearch;
    request.content_type = "application/xml";
    request.use_cookies = false;
    request.headers.Add("X-PLMCSA-Token", s.token);
    const KORHttpClient client;
    Measure(state, [&](KORHttpResponse& response) { return client.Perform(request, response); });
}

void StraightToSimulator(benchmark::State& state) {
    Servers& s = TheServers();
    const KORUnicodeString url =
        "http://127.0.0.1:" + std::to_string(s.sim.Port()) + "/plmcsa/command/handleSearchCommand";
    const std::vector<KORHttpFormPart> parts = {
        KORHttpFormPart::Text("Command", "search"),
        KORHttpFormPart::Text("__body", kSearch, "application/xml"),
        KORHttpFormPart::Text("__bodyformat", "XML"),
    };
    const KORHttpClient client;
    Measure(state, [&](KORHttpResponse& response) { return client.Post(url, parts, response); });
}

} // namespace

BENCHMARK(StraightToSimulator)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThroughServe)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
