#pragma once

#include "BusySpans.h"
#include "CloudDrive.h"
#include "Counters.h"
#include "FaultTable.h"
#include "JobTable.h"
#include "Session.h"
#include "SessionTable.h"
#include "SimConfig.h"
#include "SimOptions.h"
#include "Store.h"
#include "TransferLedger.h"
#include "Vault.h"

#include <httplib.h>

#include <atomic>
#include <optional>
#include <string>

// What every service of the simulator shares: the options, the stored objects and files,
// the sessions, the faults, the jobs, the counters, the configuration and the spans of
// request work (for benchmarks).
class SimState {
public:
    explicit SimState(const SimOptions& options);
    SimState(const SimState&) = delete;
    SimState& operator=(const SimState&) = delete;

    // http://127.0.0.1:PORT
    std::string baseUrl() const;
    // The session of the request's PLMSESSION cookie.
    std::optional<Session> sessionOf(const httplib::Request& req) const;
    // Sleeps up to `milliseconds` (at most kMaxDelayMs), less when the server stops.
    void sleepBounded(int milliseconds) const;
    // Forgets everything but the users, type labels and UI definitions; reloads the demo
    // data when `seed`.
    void reset(bool seed);

    static constexpr int kMaxDelayMs = 30000;

    const SimOptions options;
    int port = 0;
    std::atomic<bool> stopping{false};
    Store store;
    TransferLedger ledger;
    Vault vault;
    SessionTable sessions;
    FaultTable faults;
    JobTable jobs;
    Counters counters;
    SimConfig config;
    CloudDrive drive;
    BusySpans busy;
};
