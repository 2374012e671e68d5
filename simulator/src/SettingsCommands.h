#pragma once

#include "CommandReply.h"
#include "CommandRequest.h"

class SessionTable;
class Store;

// Type labels per language, user-interface definitions and the user's settings.
class SettingsCommands {
public:
    SettingsCommands(Store& store, SessionTable& sessions);

    CommandReply typeLabels(const CommandRequest& request);
    CommandReply uiDefinition(const CommandRequest& request);
    CommandReply changeSettings(const CommandRequest& request);

private:
    Store& store_;
    SessionTable& sessions_;
};
