#pragma once

#include "FcsReceipt.h"
#include "FcsTicket.h"
#include "ObjectVersion.h"
#include "PendingObject.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Store;

// The check-in bookkeeping in the store's SQLite database: upload tickets with their files,
// upload receipts with the files received, the metadata pending per transaction and the
// committed versions of the objects.
class TransferLedger {
public:
    explicit TransferLedger(Store& store);

    void addTicket(const FcsTicket& ticket);
    std::optional<FcsTicket> ticket(const std::string& text);
    // The ticket with only the file of that stored name in its list (empty when the ticket does
    // not admit it), found by index: a download asks for one file of thousands. An empty name
    // stands for the ticket's only file, when it has exactly one, and is set to its name.
    std::optional<FcsTicket> ticketForFile(const std::string& text, std::string& name);

    void addReceipt(const FcsReceipt& receipt);
    std::optional<FcsReceipt> receipt(const std::string& text);
    // Forgets a receipt once its files went into versions.
    void dropReceipt(const std::string& text);

    // Replaces what the transaction had pending.
    void setPending(const std::string& transaction, const std::vector<PendingObject>& objects);
    std::vector<PendingObject> pending(const std::string& transaction);
    void dropPending(const std::string& transaction);

    // The highest committed version of the object, 0 when it has none.
    int latestVersion(const std::string& phid);
    // The same of many objects at once (one statement, one lock, one read transaction: not
    // to be called inside a transaction), in their order.
    std::vector<int> latestVersions(const std::vector<std::string>& phids);
    void addVersion(const ObjectVersion& version);
    void addVersions(const std::vector<ObjectVersion>& versions);
    std::vector<ObjectVersion> versions();

    void clear();
    // Tickets (without their texts), receipts' files and pending transactions for /sim/state.
    void addTo(nlohmann::json& state, std::int64_t nowMs);

private:
    Store& store_;
};
