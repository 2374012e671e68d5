// Programs of the tree run as child processes by the tests and benchmarks: a long-running one
// whose first output line is awaited (the simulator, serve), or a command run to its end.
// Every child is reaped: none outlives its object or its Run.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

struct CommandOutcome {
    int exitStatus = -1; // -1 when it did not end in time and was killed
    std::string out;
    std::string err;
    long maxRssKiB = 0; // the child's peak resident memory
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program and waits (bounded) for its first line on standard output.
    bool Start(const std::vector<std::string>& argv,
               std::chrono::milliseconds wait = std::chrono::seconds(10));
    const std::string& FirstLine() const { return m_firstLine; }
    // The running child's process id (-1 when none): for its /proc entries.
    pid_t Pid() const { return m_pid; }
    // The port of a "listening on 127.0.0.1:PORT" / "serving on 127.0.0.1:PORT" line.
    int Port() const;
    // SIGTERM, then SIGKILL after the grace time; returns the exit status or -1.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    bool IsRunning() const;

    // Runs a program to its end (killed after the limit) and collects its output.
    static CommandOutcome Run(const std::vector<std::string>& argv,
                              std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_firstLine;
};
