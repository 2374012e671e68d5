// The connector with the plug-in run as a user runs it: a session script (the log-in, then one
// command with its request file) against the simulator, to its end, with the options every run
// of the benchmark shares. A run tells whether it succeeded, its wall time and its peak
// resident memory, and writes its trace to a file when asked to.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct BenchRunOutcome {
    bool ok = false; // exit status 0 and no failure answer
    double seconds = 0;
    long maxRssKiB = 0;
};

class BenchConnectorRun {
public:
    // `dir` takes the log-in request, the scripts and the connector's configuration; `options`
    // go on every command line (e.g. {"--timeout", "600"}).
    BenchConnectorRun(std::filesystem::path dir, std::string url,
                      std::vector<std::string> options = {});

    // Writes the script `name`: the log-in, then `command` with the request file.
    std::filesystem::path Script(const std::string& name, const std::string& command,
                                 const std::filesystem::path& request) const;

    // Runs a script; a failure is shown on standard error. With a trace file, the connector
    // traces into it (replaced first).
    BenchRunOutcome Run(const std::filesystem::path& script,
                        const std::filesystem::path& trace = {}) const;

private:
    std::filesystem::path m_dir;
    std::string m_url;
    std::vector<std::string> m_options;
};
