#pragma once

#include "CommandReply.h"
#include "CommandRequest.h"

class SimConfig;
class Store;

// Commands that read the objects: search and find by name pattern and type, and the object
// details (answered as a job).
class ObjectCommands {
public:
    ObjectCommands(Store& store, SimConfig& config);

    CommandReply search(const CommandRequest& request);
    CommandReply details(const CommandRequest& request);

private:
    Store& store_;
    SimConfig& config_;
};
