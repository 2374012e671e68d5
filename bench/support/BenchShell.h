// A shell command run to its end for a benchmark's baseline (the tools a user would pick).
#pragma once

#include <string>

class BenchShell {
public:
    // Runs the command with /bin/sh and hands back its standard output.
    static std::string Output(const std::string& command);
};
