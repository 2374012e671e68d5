#pragma once

#include "CommandReply.h"
#include "CommandRequest.h"

#include <nlohmann/json.hpp>

class Store;
class TransferLedger;

// The commands of local recognition and object status: the local repository details of
// objects (getLRDDetails) and lock and unlock (handleXLockUnlockExCommand). Locks are the
// objects' "lockedby" column in SQLite, so the check-in refuses an object that another user
// holds.
class RecognitionCommands {
public:
    RecognitionCommands(Store& store, TransferLedger& ledger);

    CommandReply lrdDetails(const CommandRequest& request);
    CommandReply lockUnlock(const CommandRequest& request);

    // The held locks for /sim/state: [{"phid","cadid","name","user"}], in name order.
    static nlohmann::json locksJson(Store& store);

private:
    Store& store_;
    TransferLedger& ledger_;
};
