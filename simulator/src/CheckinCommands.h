#pragma once

#include "CommandReply.h"
#include "CommandRequest.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

class SimConfig;
class Store;
class TransferLedger;
class Vault;

// The server side of a check-in: upload tickets, the metadata of the objects (answered as a
// job) and the commit that turns the uploaded files into new versions (answered as a job).
class CheckinCommands {
public:
    CheckinCommands(Store& store, TransferLedger& ledger, Vault& vault, SimConfig& config,
                    std::function<std::string()> baseUrl);

    // getMultipleTicketsForCheckin
    CommandReply tickets(const CommandRequest& request);
    // handleXCheckinExCommand
    CommandReply metadata(const CommandRequest& request);
    // handleCheckinExCommitCommand; a transaction commits once, a repeated commit answers the
    // first one's result.
    CommandReply commit(const CommandRequest& request);

private:
    Store& store_;
    TransferLedger& ledger_;
    Vault& vault_;
    SimConfig& config_;
    std::function<std::string()> baseUrl_;
    std::mutex commitLock_;
    // The final answer of every committed transaction.
    std::map<std::string, std::string> committed_;
};
