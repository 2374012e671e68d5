// The connector's sub-commands: run, session, serve and send.
#pragma once

#include <string>
#include <vector>

class ConnectorCommands {
public:
    // Exit status: 0 when the command's result is non-negative, 1 when it failed, 2 for a
    // usage or start-up problem.
    static int Main(std::vector<std::string> args);
};
