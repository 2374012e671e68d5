/*
 * Prepares a working folder for the connector, writes session scripts into it and times the
 * connector as a child process. The constructor writes the log-in request and the configuration,
 * which the scripts and command lines then name by path, so the folder has to stay in place until
 * the last run. Script hands back a path that is passed to Run. Run builds the argument list,
 * measures the child from start to end and judges it by exit status and output.
 */
#include "support/BenchConnectorRun.h"

#include "support/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

BenchConnectorRun::BenchConnectorRun(std::filesystem::path dir, std::string url,
                                     std::vector<std::string> options)
    : m_dir(std::move(dir)), m_url(std::move(url)), m_options(std::move(options)) {
    // This overload throws when the folder cannot be created. Each stream below is a temporary
    // that closes at the end of its statement, so the files are complete before a run reads them.
    std::filesystem::create_directories(m_dir);
    std::ofstream(m_dir / "login.xml") << "<request cname=\"loginEx\"><credentials "
                                          "username=\"demo\" password=\"demo\"/></request>";
    std::ofstream(m_dir / "connector.conf") << "\n";
}

std::filesystem::path BenchConnectorRun::Script(const std::string& name, const std::string& command,
                                                const std::filesystem::path& request) const {
    const std::filesystem::path script = m_dir / name;
    // Two lines result, the log-in first because the command after it runs in the same session.
    std::ofstream(script) << "loginEx " << (m_dir / "login.xml").string() << "\n"
                          << command << " " << request.string() << "\n";
    return script;
}

BenchRunOutcome BenchConnectorRun::Run(const std::filesystem::path& script,
                                       const std::filesystem::path& trace) const {
    std::vector<std::string> argv = {PLMCSA_CONNECTOR_PATH,
                                     "--config",
                                     (m_dir / "connector.conf").string(),
                                     "--plugin",
                                     PLMCSA_PLUGIN_PATH,
                                     "--server-url",
                                     m_url,
                                     "--registry-url",
                                     m_url,
                                     "--tenant",
                                     "T1",
                                     "--integration",
                                     "KESTREL"};
    // The shared options go before the word "session", which with its script ends the command
    // line.
    argv.insert(argv.end(), m_options.begin(), m_options.end());
    if (!trace.empty()) {
        // The error code keeps remove from throwing; a trace that does not exist yet is no error.
        std::error_code ec;
        std::filesystem::remove(trace, ec);
        argv.insert(argv.end(), {"--trace", trace.string()});
    }
    argv.insert(argv.end(), {"session", script.string()});
    // PLMCSA_BENCH_WRAPPER: a command the connector runs under, words split at spaces
    // ("heaptrack -o /tmp/ht", say), to profile it; its figures are then the wrapper's.
    if (const char* wrapper = std::getenv("PLMCSA_BENCH_WRAPPER"); wrapper && *wrapper) {
        std::vector<std::string> words;
        std::istringstream split(wrapper);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
        // Inserting at the front keeps the words in order: a wrapper of three words moves the
        // connector's path from argv[0] to argv[3].
        argv.insert(argv.begin(), words.begin(), words.end());
    }

    const auto start = std::chrono::steady_clock::now();
    const CommandOutcome outcome = ChildProcess::Run(argv, std::chrono::minutes(30));
    BenchRunOutcome result;
    // The time covers the whole child process, so its start-up and the log-in count along with the
    // command.
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.maxRssKiB = outcome.maxRssKiB;
    // Both conditions are needed for success: a failure answer in the output fails the run even
    // when the exit status is 0.
    result.ok =
        outcome.exitStatus == 0 && outcome.out.find("result=\"failure\"") == std::string::npos;
    if (!result.ok) {
        std::fprintf(stderr, "%s failed (exit %d): %s\n%s\n", script.filename().c_str(),
                     outcome.exitStatus, outcome.out.substr(0, 2000).c_str(),
                     outcome.err.substr(0, 2000).c_str());
    }
    return result;
}
