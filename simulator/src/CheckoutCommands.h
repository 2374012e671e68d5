#pragma once

#include "CommandReply.h"
#include "CommandRequest.h"

#include <functional>
#include <string>

class SimConfig;
class Store;
class TransferLedger;
class Vault;

// The server side of a check-out: the structure below the objects asked for (with the size
// and MD5 of every file as the vault holds it, and who holds a lock), and download tickets
// that point at the FCS download endpoint.
class CheckoutCommands {
public:
    CheckoutCommands(Store& store, TransferLedger& ledger, Vault& vault, SimConfig& config,
                     std::function<std::string()> baseUrl);

    // handleCheckoutExCommandWithExpand: the objects and everything below them.
    CommandReply expand(const CommandRequest& request);
    // handleCheckoutExCommandWithPath: the same; the root carries "nocompletion" when the
    // request asked for it.
    CommandReply path(const CommandRequest& request);
    // getTicketForCheckout
    CommandReply tickets(const CommandRequest& request);
    // getStreamAttributes: per cadid of the request's objects the stored file name, whether
    // the vault holds the file ("synchroStatus"), its MD5 and size as the vault holds them.
    CommandReply streamAttributes(const CommandRequest& request);

private:
    CommandReply structure(const CommandRequest& request, bool path);

    Store& store_;
    TransferLedger& ledger_;
    Vault& vault_;
    SimConfig& config_;
    std::function<std::string()> baseUrl_;
};
