#pragma once

#include <filesystem>
#include <string>

// The simulator's command line.
struct SimOptions {
    int port = 0;
    std::filesystem::path dataDir;
    std::string seed;
    // When false, commands without a session cookie are served instead of answered 401.
    bool authRequired = true;
};
