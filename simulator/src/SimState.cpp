/*
 * Sets up the state that the services share, finds the session behind a request and returns
 * everything to a known start. The data directory holds the database next to the folders for the
 * vault and the drive.
 */
#include "SimState.h"

#include "DemoSeed.h"
#include "Http.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Runs in the initializer list, so the directory exists before the store is given its file.
std::filesystem::path databaseFile(const std::filesystem::path& dataDir) {
    std::filesystem::create_directories(dataDir);
    return dataDir / "sim.sqlite";
}

} // namespace

// Members are built in the order the class declares them; `store` must stay ahead of `ledger`,
// which is constructed from it. A seed other than "demo" or "users" loads nothing.
SimState::SimState(const SimOptions& opts)
    : options(opts), store(databaseFile(opts.dataDir)), ledger(store),
      vault(opts.dataDir / "vault"), drive(opts.dataDir / "drive") {
    if (options.seed == "demo") {
        DemoSeed::load(store, vault);
    } else if (options.seed == "users") {
        store.transaction([&] { DemoSeed::loadUsers(store); });
    }
}

std::string SimState::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port);
}

// An empty cookie counts as no cookie.
std::optional<Session> SimState::sessionOf(const httplib::Request& req) const {
    const auto cookies = Http::cookies(req);
    const auto it = cookies.find("PLMSESSION");
    if (it == cookies.end() || it->second.empty()) {
        return std::nullopt;
    }
    return sessions.find(it->second);
}

void SimState::sleepBounded(int milliseconds) const {
    // Out-of-range values are clamped: -5 becomes 0 and 60000 becomes 30000.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(std::clamp(milliseconds, 0, kMaxDelayMs));
    // Sleeping in 20 ms steps lets a set `stopping` end the wait early.
    while (!stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Seeding comes last, because clearing the store and vault afterwards would erase the demo data
// again.
void SimState::reset(bool seed) {
    store.clearObjects();
    ledger.clear();
    vault.clear();
    sessions.clear();
    jobs.clear();
    faults.clear();
    counters.clear();
    busy.clear();
    config.resetDefaults();
    drive.clear();
    if (seed) {
        DemoSeed::load(store, vault);
    }
}
