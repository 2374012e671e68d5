#include "framework/TAVPLMCSABrowserLauncher.h"

#include "net/TAVPLMCSAUrl.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::mutex g_lock;
TAVPLMCSABrowserLauncher::Launcher& Override() {
    static auto* launcher = new TAVPLMCSABrowserLauncher::Launcher();
    return *launcher;
}

HRESULT SpawnBrowser(const KORUnicodeString& url) {
    const char* browser = std::getenv("BROWSER");
    // BROWSER may list several programs separated by ':'; the first is used.
    std::string program = browser && *browser ? std::string(browser) : std::string("xdg-open");
    program = program.substr(0, program.find(':'));
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return E_FAIL;
    }
    // xdg-open returns once the browser has the URL; a browser started directly keeps running,
    // so wait a bounded time and count a program still running as handed over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
        }
        if (done < 0) {
            return E_FAIL;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return S_OK;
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
