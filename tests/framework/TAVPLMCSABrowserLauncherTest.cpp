// The real browser launch: the BROWSER program gets the URL as its one argument (no shell),
// the launch returns while the program still runs, and no child of ours is left behind.
#include "framework/TAVPLMCSABrowserLauncher.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class BrowserLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.IsValid());
        const char* old = std::getenv("BROWSER");
        m_hadBrowser = old != nullptr;
        m_oldBrowser = old ? old : "";
        TAVPLMCSABrowserLauncher::SetLauncher({});
    }
    void TearDown() override {
        // Whatever happened, the stand-in browser ends before its folder goes.
        TestTempDir::WriteText(m_dir.Path("stop"), "");
        const std::string pid = TestTempDir::ReadText(m_dir.Path("pid"));
        if (!pid.empty()) {
            const pid_t browser = std::stoi(pid);
            for (int i = 0; i < 500 && Running(browser); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (Running(browser)) {
                ::kill(browser, SIGKILL);
            }
        }
        if (m_hadBrowser) {
            ::setenv("BROWSER", m_oldBrowser.c_str(), 1);
        } else {
            ::unsetenv("BROWSER");
        }
    }

    // A browser that stays open: it writes its pid and its arguments, then runs until the
    // test creates the file "stop" or its folder goes. It holds none of our output streams.
    std::string StayingBrowser() {
        const std::string path = m_dir.Path("browser");
        const auto file = [this](const char* name) { return "'" + m_dir.Path(name) + "'"; };
        TestTempDir::WriteText(path, "#!/bin/sh\n"
                                     "exec </dev/null >/dev/null 2>&1\n"
                                     "printf '%s\\n' \"$#\" \"$1\" > " +
                                         file("args.tmp") + "\nmv " + file("args.tmp") + " " +
                                         file("args") + "\necho $$ > " + file("pid.tmp") + "\nmv " +
                                         file("pid.tmp") + " " + file("pid") + "\nwhile [ -d '" +
                                         m_dir.Path() + "' ] && [ ! -e " + file("stop") +
                                         " ]; do sleep 0.05; done\n");
        ::chmod(path.c_str(), 0700);
        return path;
    }

    // Launches in another thread, so that a launch that waits for the browser fails the test
    // instead of hanging it.
    HRESULT LaunchBounded(const std::string& url) {
        auto launch = std::async(std::launch::async, [url] {
            return TAVPLMCSABrowserLauncher::Launch(KORUnicodeString(url));
        });
        if (launch.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the launch waits for the browser";
            TestTempDir::WriteText(m_dir.Path("stop"), "");
            return launch.get();
        }
        return launch.get();
    }

    // Waits (bounded) for a file the browser writes.
    std::string WaitForFile(const std::string& name) {
        for (int i = 0; i < 500 && !std::filesystem::exists(m_dir.Path(name)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return TestTempDir::ReadText(m_dir.Path(name));
    }

    static bool NoChildOfOurs() {
        int status = 0;
        return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
    }

    // The process exists and has not ended (an ended one waits for its parent, init, as a
    // zombie for a moment).
    static bool Running(pid_t pid) {
        if (pid <= 0) {
            return false;
        }
        const std::string stat = TestTempDir::ReadText("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    }

    TestTempDir m_dir;
    bool m_hadBrowser = false;
    std::string m_oldBrowser;
};

TEST_F(BrowserLauncherTest, ABrowserThatStaysOpenGetsTheUrlAndTheLaunchReturnsAtOnce) {
    ::setenv("BROWSER", StayingBrowser().c_str(), 1);
    const std::string url = "http://127.0.0.1:1/atrium?a=1&b='two';c=$(x)#frag";
    ASSERT_EQ(LaunchBounded(url), S_OK);
    // The browser is not ours to wait for: the launch's own helper is gone, and the browser
    // is no child of this process.
    EXPECT_TRUE(NoChildOfOurs());
    const std::string pidText = WaitForFile("pid");
    ASSERT_FALSE(pidText.empty());
    const pid_t browser = std::stoi(pidText);
    EXPECT_TRUE(Running(browser)); // it is still open: nothing waited for its end
    EXPECT_EQ(WaitForFile("args"), "1\n" + url + "\n");

    TestTempDir::WriteText(m_dir.Path("stop"), "");
    for (int i = 0; i < 500 && Running(browser); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(Running(browser)) << "the browser did not end";
    EXPECT_TRUE(NoChildOfOurs());
}

TEST_F(BrowserLauncherTest, OnlyTheFirstProgramOfTheListIsUsed) {
    ::setenv("BROWSER", (StayingBrowser() + ":/bin/false").c_str(), 1);
    ASSERT_EQ(LaunchBounded("https://127.0.0.1:1/x"), S_OK);
    EXPECT_EQ(WaitForFile("args"), "1\nhttps://127.0.0.1:1/x\n");
    EXPECT_TRUE(NoChildOfOurs());
}

TEST_F(BrowserLauncherTest, AProgramThatCannotBeStartedIsAFailureAndLeavesNoChild) {
    const std::string notExecutable = m_dir.Path("not-executable");
    TestTempDir::WriteText(notExecutable, "#!/bin/sh\nexit 0\n");
    const std::string noInterpreter = m_dir.Path("no-interpreter");
    TestTempDir::WriteText(noInterpreter, "#!/nonexistent/interpreter\n");
    ::chmod(noInterpreter.c_str(), 0700);
    for (const std::string& program :
         {m_dir.Path("missing"), notExecutable, noInterpreter, m_dir.Path(""),
          std::string("plmcsa-no-such-browser-program")}) {
        SCOPED_TRACE(program);
        ::setenv("BROWSER", program.c_str(), 1);
        EXPECT_EQ(LaunchBounded("http://127.0.0.1:1/x"), E_FAIL);
        EXPECT_TRUE(NoChildOfOurs());
    }
}

TEST_F(BrowserLauncherTest, AnythingButAnHttpUrlStartsNothing) {
    ::setenv("BROWSER", StayingBrowser().c_str(), 1);
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "", "-h", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(TAVPLMCSABrowserLauncher::Launch(KORUnicodeString(url)), E_INVALIDARG);
    }
    EXPECT_TRUE(NoChildOfOurs());
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("args")));
}

} // namespace
