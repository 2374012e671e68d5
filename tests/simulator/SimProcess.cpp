/*
 * Runs the simulator as a child process and learns its port from the first line it prints. The
 * constructor makes a data folder, forks with standard output on a pipe and waits for that line;
 * stop() ends and reaps the child, and the destructor then removes the folder.
 */
#include "SimProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string readFirstLine(int fd, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the deadline again. On timeout or end
        // of file the part read so far is returned.
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        const auto n = ::read(fd, &c, 1);
        if (n <= 0) {
            break;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
    return line;
}

} // namespace

SimProcess::SimProcess(const std::vector<std::string>& extraArgs) {
    std::string pattern = (std::filesystem::temp_directory_path() / "simtest-XXXXXX").string();
    // mkdtemp writes the final name into the string itself.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    dataDir_ = pattern;

    std::vector<std::string> args = {PLMCSA_SIM_PATH, "--port", "0", "--data", dataDir_.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // These pointers point into args, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The write end is closed first: while the parent held it, a child that died early would not
    // show as end of file.
    firstLine_ = readFirstLine(out[0], std::chrono::seconds(10));
    ::close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) != 0) {
        // A throwing constructor gets no destructor call, so the child is stopped here.
        stop();
        throw std::runtime_error("simulator did not start: '" + firstLine_ + "'");
    }
    port_ = std::stoi(firstLine_.substr(prefix.size()));
}

int SimProcess::stop() {
    // Makes a repeated call harmless, as when the destructor follows an explicit stop().
    if (pid_ <= 0) {
        return 0;
    }
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

SimProcess::~SimProcess() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dataDir_, ignored);
}
