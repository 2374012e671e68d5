#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

// The simulator binary running as a child process on a free port, with a data folder of its
// own; stopped with SIGTERM (SIGKILL after five seconds) and cleaned up on destruction.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& extraArgs = {"--seed", "demo"});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return port_; }
    const std::string& firstLine() const { return firstLine_; }
    // Sends SIGTERM and waits; returns the exit status, or -1 when it had to be killed.
    int stop();

private:
    std::filesystem::path dataDir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string firstLine_;
};
