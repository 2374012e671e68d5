#pragma once

#include "SimOptions.h"

#include <string>

// Parses `--port N --data DIR [--seed demo] [--no-auth]`.
class CommandLine {
public:
    // Throws std::invalid_argument with a message for the user on a bad command line.
    static SimOptions parse(int argc, char** argv);
    static std::string usage();
};
