#include "framework/TAVPLMCSABrowserLauncher.h"

#include "net/TAVPLMCSAUrl.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::mutex g_lock;
TAVPLMCSABrowserLauncher::Launcher& Override() {
    static auto* launcher = new TAVPLMCSABrowserLauncher::Launcher();
    return *launcher;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program's file as execvp would find it: a name with a '/' as it is, else the first
// executable file of that name in PATH. Empty when there is none.
std::string FindProgram(const std::string& program) {
    if (program.empty()) {
        return {};
    }
    if (program.find('/') != std::string::npos) {
        return IsExecutableFile(program) ? program : std::string();
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = end == start ? "." : folders.substr(start, end - start);
        const std::string candidate = folder + "/" + program;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Starts the program detached from this process and returns once it runs: a short-lived
// child starts it and ends at once, so the program (xdg-open, or a browser that stays open)
// belongs to init, never waits on us and never stays a zombie of ours. The program's exec
// failure comes back through a close-on-exec pipe.
HRESULT SpawnBrowser(const KORUnicodeString& url) {
    const char* browser = std::getenv("BROWSER");
    // BROWSER may list several programs separated by ':'; the first is used.
    std::string program = browser && *browser ? std::string(browser) : std::string("xdg-open");
    program = program.substr(0, program.find(':'));
    const std::string file = FindProgram(program);
    if (file.empty()) {
        return E_FAIL;
    }
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return E_FAIL;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: the parent may run other threads.
        const pid_t launched = ::fork();
        if (launched == 0) {
            ::execve(file.c_str(), argv.data(), environ);
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(launched > 0 ? 0 : 1);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return E_FAIL;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file without a word: the program runs (its exec closed the pipe).
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    const bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
    return started ? S_OK : E_FAIL;
}

} // namespace

HRESULT TAVPLMCSABrowserLauncher::Launch(const KORUnicodeString& url) {
    if (!TAVPLMCSAUrl::IsHttpUrl(url)) {
        return E_INVALIDARG;
    }
    Launcher launcher;
    {
        std::lock_guard guard(g_lock);
        launcher = Override();
    }
    return launcher ? launcher(url) : SpawnBrowser(url);
}

void TAVPLMCSABrowserLauncher::SetLauncher(Launcher launcher) {
    std::lock_guard guard(g_lock);
    Override() = std::move(launcher);
}
