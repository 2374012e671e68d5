// Log-in, one search and log-out as one `plmcsa-connector session` script (a fresh process
// each time, plug-in loading included), against the same HTTP requests made straight to the
// simulator with libcurl, in one run.
#include "net/KORHttpClient.h"
#include "net/KORSysSetCookie.h"
#include "support/ChildProcess.h"
#include "support/SimProcess.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

namespace {

// Shared by both sides of the comparison: the set-up writes it to login.xml for the script, and
// StraightToSimulator sends it as the "__body" part, so a change here reaches both alike.
const char* kLogin =
    "<request cname=\"loginEx\"><credentials username=\"demo\" password=\"demo\"/></request>";
const char* kSearch =
    "<request cname=\"search\"><query name=\"BOLT-M8-00*\" type=\"Part\"/></request>";

struct Simulator {
    std::filesystem::path dir;
    SimProcess sim;
    std::string url;
    Simulator() {
        // The process id in the name keeps two runs at the same time out of each other's folder.
        dir = std::filesystem::temp_directory_path() /
              ("plmcsa-bench-session-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        sim.Start({"--seed", "demo"}, dir / "sim");
        url = sim.Url();
        // Each unnamed stream is destroyed at the end of its statement, which flushes and closes
        // the file, so all of them are complete before a connector process starts.
        std::ofstream(dir / "connector.conf") << "\n";
        std::ofstream(dir / "login.xml") << kLogin;
        std::ofstream(dir / "search.xml") << kSearch;
        std::ofstream(dir / "logout.xml") << "<request cname=\"logout\"/>";
        // One command per line, its name and then its request file, with the search between log-in
        // and log-out.
        std::ofstream(dir / "script") << "loginEx " << (dir / "login.xml").string() << "\n"
                                      << "search " << (dir / "search.xml").string() << "\n"
                                      << "logout " << (dir / "logout.xml").string() << "\n";
    }
    // The simulator is stopped before its folder is deleted. The error_code overload keeps a
    // failed removal from throwing out of the destructor, which would end the program.
    ~Simulator() {
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built by the first benchmark that calls it and shared by the later ones. Each calls it before
// its loop, so the simulator's start is not timed.
Simulator& TheSimulator() {
    static Simulator simulator;
    return simulator;
}

void SessionScript(benchmark::State& state) {
    Simulator& s = TheSimulator();
    for (auto _ : state) {
        // The simulator stands in for both the PLM server and the registry. The tenant T1 is the
        // id StraightToSimulator asks for, so keep the two equal.
        const CommandOutcome outcome = ChildProcess::Run(
            {PLMCSA_CONNECTOR_PATH, "--config", (s.dir / "connector.conf").string(), "--plugin",
             PLMCSA_PLUGIN_PATH, "--server-url", s.url, "--registry-url", s.url, "--tenant", "T1",
             "--integration", "KESTREL", "session", (s.dir / "script").string()});
        // An exit status of 0 is not enough: the output must also contain "dologout", or the run
        // counts as failed.
        if (outcome.exitStatus != 0 || outcome.out.find("dologout") == std::string::npos) {
            state.SkipWithError("the session script failed");
            return;
        }
    }
}

// The requests the script makes: log-in, services information, search, alive probe, log-out.
void StraightToSimulator(benchmark::State& state) {
    Simulator& s = TheSimulator();
    const KORHttpClient client;
    // The parts are taken by value, so the two common ones are appended to a copy, after the
    // command's own.
    auto command = [&](const std::string& name, const std::string& body,
                       std::vector<KORHttpFormPart> parts) {
        parts.push_back(KORHttpFormPart::Text("__body", body, "application/xml"));
        parts.push_back(KORHttpFormPart::Text("__bodyformat", "XML"));
        KORHttpResponse response;
        return SUCCEEDED(client.Post(s.url + "/plmcsa/command/" + name, parts, response)) &&
               response.status == 200;
    };
    for (auto _ : state) {
        // Without this, a round would start with the cookies of the one before, unlike a fresh
        // process.
        KORSysSetCookie::Clear();
        KORHttpResponse services;
        KORHttpResponse alive;
        // The chain keeps the requests in order and sends none after the first that fails.
        const bool ok =
            command("handleLoginExCommandForPLMCSA", kLogin,
                    {KORHttpFormPart::Text("SSOLogin", "false"),
                     KORHttpFormPart::Text("IsCreateContext", "true")}) &&
            SUCCEEDED(client.Get(s.url + "/api/v1/platform/instance?id=T1", services)) &&
            command("handleSearchCommand", kSearch, {KORHttpFormPart::Text("Command", "search")}) &&
            SUCCEEDED(client.Get(s.url + "/plmcsa/alive", alive)) &&
            command("handleLogoutCommand", "<request cname=\"logout\"/>",
                    {KORHttpFormPart::Text("invalidatecurrenthttpsession", "true")});
        if (!ok) {
            state.SkipWithError("a request failed");
            return;
        }
    }
}

// What a fresh connector process costs by itself: start, plug-in load, one "ping".
void ProcessWithPing(benchmark::State& state) {
    Simulator& s = TheSimulator();
    std::ofstream(s.dir / "ping.xml") << "<request cname=\"ping\"/>";
    for (auto _ : state) {
        // No server URL is passed here, unlike in SessionScript.
        const CommandOutcome outcome = ChildProcess::Run(
            {PLMCSA_CONNECTOR_PATH, "--config", (s.dir / "connector.conf").string(), "--plugin",
             PLMCSA_PLUGIN_PATH, "run", "ping", (s.dir / "ping.xml").string()});
        if (outcome.exitStatus != 0) {
            state.SkipWithError("ping failed");
            return;
        }
    }
}

} // namespace

// The connector runs as a child process, so its work shows in the wall time, not in the CPU time
// the library takes from this process.
BENCHMARK(ProcessWithPing)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(StraightToSimulator)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(SessionScript)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
