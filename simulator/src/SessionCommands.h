#pragma once

#include "CommandReply.h"
#include "CommandRequest.h"

class Counters;
class SessionTable;
class SimConfig;
class Store;

// Log-in (with single sign-on and security contexts), log-out and the keep-alive command.
class SessionCommands {
public:
    SessionCommands(Store& store, SessionTable& sessions, Counters& counters, SimConfig& config);

    CommandReply login(const CommandRequest& request);
    CommandReply logout(const CommandRequest& request);
    CommandReply keepAlive(const CommandRequest& request);

private:
    Store& store_;
    SessionTable& sessions_;
    Counters& counters_;
    SimConfig& config_;
};
