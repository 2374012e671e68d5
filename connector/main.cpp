// plmcsa-connector: the host process of the command-handler plug-in.
#include "ConnectorCommands.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return ConnectorCommands::Main(args);
}
