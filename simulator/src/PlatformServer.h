#pragma once

#include "CheckinCommands.h"
#include "CommandReply.h"
#include "CommandRequest.h"
#include "Counters.h"
#include "FaultTable.h"
#include "FcsUpload.h"
#include "JobTable.h"
#include "ObjectCommands.h"
#include "RecognitionCommands.h"
#include "SessionCommands.h"
#include "SessionTable.h"
#include "SettingsCommands.h"
#include "SimConfig.h"
#include "SimOptions.h"
#include "Store.h"
#include "TransferLedger.h"
#include "Vault.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>

// The HTTP side of the simulator: server commands and job status, session checks, services
// information, CAS, the dashboard environment list, the FCS upload and the /sim control
// endpoints, all on one loopback port, with the injected faults applied.
class PlatformServer {
public:
    explicit PlatformServer(const SimOptions& options);
    PlatformServer(const PlatformServer&) = delete;
    PlatformServer& operator=(const PlatformServer&) = delete;

    // Binds 127.0.0.1 and returns the port; throws when the port cannot be had.
    int bind();
    // Serves until stop().
    void run();
    void stop();

private:
    using Work = std::function<void(httplib::Response&, const std::optional<Fault>&)>;
    using Command = std::function<CommandReply(const CommandRequest&)>;

    void routes();
    void serve(const std::string& target, httplib::Response& res, const Work& work);
    void runCommand(const std::string& name, const httplib::Request& req, httplib::Response& res,
                    const std::optional<Fault>& fault);
    void upload(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader);
    void pollJob(const std::string& jobId, const httplib::Request& req, httplib::Response& res);
    std::optional<Session> sessionOf(const httplib::Request& req) const;
    std::string baseUrl() const;
    std::string servicesJson(const std::string& tenant) const;
    void sleepBounded(int milliseconds) const;
    void reset(bool seed);
    void writeState(httplib::Response& res);
    void addFaults(const httplib::Request& req, httplib::Response& res);
    static void cutAfterHalf(httplib::Response& res);

    SimOptions options_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopIssued_{false};
    Store store_;
    TransferLedger ledger_;
    Vault vault_;
    SessionTable sessions_;
    FaultTable faults_;
    JobTable jobs_;
    Counters counters_;
    SimConfig config_;
    SessionCommands sessionCommands_;
    ObjectCommands objectCommands_;
    SettingsCommands settingsCommands_;
    CheckinCommands checkinCommands_;
    RecognitionCommands recognitionCommands_;
    FcsUpload fcsUpload_;
    std::map<std::string, Command> commands_;
    httplib::Server server_;
};
