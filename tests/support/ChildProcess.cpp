/*
 * Forks and execs a program with its output led into pipes, then reads the pipes and reaps the
 * process against a deadline. Start keeps one child in the object, as a pid and the read end of
 * its standard output, until Stop signals and reaps it; Run does the whole cycle in one call with
 * local state. Both go through Spawn and WaitStatus, which folds exit code, signal and timeout
 * into one int. After Spawn the parent must close its own copy of each write end, or its reads
 * would never see end of file.
 */
#include "support/ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The child's environment: ours, and under a sanitizer build's CTest (PLMCSA_SANITIZER_LOGS
// names a folder) the sanitizers' reports sent to files there. A child's report on its own
// standard error would pass unseen when its exit status is not what a test checks (a server
// stopped by a signal, a command expected to fail); the test "SanitizerReports", run after all
// others, fails on any file in that folder. Made before the fork: the child only execs.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    const char* logs = std::getenv("PLMCSA_SANITIZER_LOGS");
    if (logs == nullptr || *logs == '\0') {
        return env;
    }
    std::error_code ec;
    std::filesystem::create_directories(logs, ec);
    // Options already set are extended, not replaced, as the sanitizers split their options at
    // colons: "detect_leaks=0" becomes "detect_leaks=0:log_path=LOGS/child".
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const std::string prefix = std::string(name) + "=";
        const std::string logPath = std::string("log_path=") + logs + "/child";
        auto it = env.begin();
        while (it != env.end() && it->rfind(prefix, 0) != 0) {
            ++it;
        }
        if (it == env.end()) {
            env.push_back(prefix + logPath);
        } else {
            *it += ":" + logPath;
        }
    }
    return env;
}

pid_t Spawn(const std::vector<std::string>& argv, int outWrite, int errWrite) {
    // envp and args point into the strings of env and argv, so neither may change once the
    // pointers are taken. execve needs both arrays to end in a null pointer.
    const std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> envp;
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // The parent gets the child's pid, or -1 when the fork failed. The child never returns from
    // here: if execve fails, _exit ends it with 127, without running the exit handlers or flushing
    // the stdio buffers it inherited from the test.
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    ::dup2(outWrite, STDOUT_FILENO);
    ::dup2(errWrite, STDERR_FILENO);
    // A child that reads its standard input gets end of file at once instead of waiting on the
    // test's terminal.
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, STDIN_FILENO);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

// Returns the exit code, 128 plus the signal number for a killed child (SIGTERM, 15, gives 143),
// or -2 when the deadline passed first. The child is asked about before the clock is, so even an
// expired deadline gets one try.
int WaitStatus(pid_t pid, Clock::time_point deadline, long* maxRssKiB = nullptr) {
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            if (maxRssKiB) {
                *maxRssKiB = usage.ru_maxrss;
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() >= deadline) {
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

ChildProcess::~ChildProcess() {
    Stop(std::chrono::seconds(2));
}

bool ChildProcess::Start(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
    int out[2];
    if (::pipe(out) != 0) {
        return false;
    }
    m_pid = Spawn(argv, out[1], STDERR_FILENO);
    ::close(out[1]);
    m_out = out[0];
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        pollfd p{m_out, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // At least 1 ms: a remainder below a millisecond is cut to 0, which would make the loop
        // spin, and a negative timeout would let poll wait without end.
        if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) {
            continue;
        }
        char c = 0;
        // Read byte by byte, so that nothing after the newline is taken from the pipe. End of file
        // means that the child closed its output before finishing a line; m_firstLine then holds
        // what did arrive.
        if (::read(m_out, &c, 1) != 1) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        m_firstLine.push_back(c);
    }
    return false;
}

int ChildProcess::Port() const {
    const auto colon = m_firstLine.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(m_firstLine.c_str() + colon + 1);
}

bool ChildProcess::IsRunning() const {
    return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, SIGTERM);
    int status = WaitStatus(m_pid, Clock::now() + grace);
    // SIGKILL cannot be caught or ignored; the second wait is there to reap the child, and its
    // status is dropped in favour of -1.
    if (status == -2) {
        ::kill(m_pid, SIGKILL);
        WaitStatus(m_pid, Clock::now() + std::chrono::seconds(5));
        status = -1;
    }
    // Forgetting the pid makes a later Stop, such as the destructor's, return -1 without
    // signalling a process that is already reaped.
    m_pid = -1;
    if (m_out >= 0) {
        ::close(m_out);
        m_out = -1;
    }
    return status;
}

CommandOutcome ChildProcess::Run(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds limit) {
    CommandOutcome outcome;
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        return outcome;
    }
    const pid_t pid = Spawn(argv, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    const auto deadline = Clock::now() + limit;
    bool outOpen = true;
    bool errOpen = true;
    // Both pipes are drained together. Reading one to its end first could hang: the child would
    // block on the other once that pipe was full.
    while ((outOpen || errOpen) && Clock::now() < deadline) {
        // poll ignores a negative descriptor and sets its revents to 0, so a finished stream drops
        // out while the other goes on.
        pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data also sets revents; the read below then returns 0 and closes
            // that stream.
            if (p[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(i == 0 ? out[0] : err[0], buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
            } else {
                (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // The deadline is shared with the reading, so a child that closes its outputs but runs on gets
    // only the time left.
    int status = WaitStatus(pid, deadline, &outcome.maxRssKiB);
    if (status == -2) {
        ::kill(pid, SIGKILL);
        WaitStatus(pid, Clock::now() + std::chrono::seconds(5));
        status = -1;
    }
    ::close(out[0]);
    ::close(err[0]);
    outcome.exitStatus = status;
    return outcome;
}
