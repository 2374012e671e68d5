// The keep-alive thread against an in-process platform that counts what it receives.
#include "frame/TAVXPLMCSAClientContext.h"
#include "session/TAVXPLMCSAClientExistanceThread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Send runs on the keep-alive thread while the test reads the records from its own. The lists are
// therefore guarded by the mutex, and the counter and the two switches are atomic, so a test can
// poll or flip them without the lock.
class CountingPlatform : public TAVIPLMCSATransport {
public:
    HRESULT Send(const TAVPLMCSATransportRequest& request,
                 TAVPLMCSATransportAnswer& answer) override {
        {
            std::lock_guard guard(m_lock);
            m_urls.push_back(request.url.str());
            m_timeouts.push_back(request.timeoutSeconds);
            for (const auto& part : request.parts) {
                if (part.name == "__body") {
                    m_bodies.push_back(part.Value().str());
                }
            }
        }
        // Raised after the lists are filled, so a test that has seen a count of n finds at least n
        // URLs recorded.
        ++m_count;
        answer.status = m_reject ? 500 : 200;
        if (m_neverEnding) {
            // An intermediate state with a job id makes the client ask for the job's status. Those
            // polls come back to Send and get the same answer, so the job goes on until the client
            // gives up.
            answer.body = "<response cname=\"x\" result=\"success\" "
                          "state=\"StateSuccessfulIntermediate\" jobid=\"job-1\"/>";
            return S_OK;
        }
        answer.body = "<response cname=\"x\" result=\"success\" state=\"StateSuccessful\" "
                      "format=\"JSON\"><commanddata><![CDATA[{}]]></commanddata></response>";
        return S_OK;
    }
    int Count() const { return m_count.load(); }
    // Returns a copy made under the lock, so the caller can walk through it while further requests
    // arrive.
    std::vector<std::string> Urls() {
        std::lock_guard guard(m_lock);
        return m_urls;
    }
    std::vector<std::string> Bodies() {
        std::lock_guard guard(m_lock);
        return m_bodies;
    }
    std::vector<int> Timeouts() {
        std::lock_guard guard(m_lock);
        return m_timeouts;
    }
    std::atomic<bool> m_reject{false};
    // Every keep-alive is answered as a job that never ends.
    std::atomic<bool> m_neverEnding{false};

private:
    std::atomic<int> m_count{0};
    std::mutex m_lock;
    std::vector<std::string> m_urls;
    std::vector<std::string> m_bodies;
    std::vector<int> m_timeouts;
};

class ClientExistanceThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_platform = std::make_shared<CountingPlatform>();
        // The platform answers in process, so nothing has to listen at the server URL set below.
        TAVPLMCSATransport::Install(m_platform);
        ASSERT_EQ(KORComponentRuntime::CreateInstance("TAVXPLMCSAClientContext", m_context), S_OK);
        TAVPLMCSAClientSettings settings;
        settings.serverUrl = "http://127.0.0.1:9";
        m_context->Initialize(settings);
        KORUnicodeString problem;
        ASSERT_EQ(
            m_request->LoadText("<request cname=\"checkinEx\"><cadobjectlist/></request>", problem),
            S_OK);
    }
    // The threads are locals of the test bodies and are gone before this runs, so the platform is
    // not taken away from a running thread.
    void TearDown() override { TAVPLMCSATransport::Install(nullptr); }
    // Waits (bounded) until the platform has seen count commands.
    bool WaitForCount(int count) {
        // At most 500 rounds of 10 ms, about five seconds. The count is read once more after the
        // loop, so a command that arrives during the last sleep still counts.
        for (int i = 0; i < 500 && m_platform->Count() < count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return m_platform->Count() >= count;
    }

    std::shared_ptr<CountingPlatform> m_platform;
    TAVIPLMCSAClientContext_var m_context;
    TAVPLMCSARequest_var m_request{new TAVPLMCSARequest()};
};

TEST_F(ClientExistanceThreadTest, StoppedBeforeItRunsItSendsNothing) {
    TAVXPLMCSAClientExistanceThread thread("ctx", m_context, m_request);
    // The stop request must be remembered: Start still succeeds afterwards, but the thread ends
    // before its first command.
    thread.Stop();
    ASSERT_TRUE(thread.Start());
    thread.Join();
    EXPECT_EQ(m_platform->Count(), 0);
    EXPECT_EQ(thread.GetSentCount(), 0);
}

TEST_F(ClientExistanceThreadTest, StoppedDuringItsWaitItEndsWithNoFurtherCommand) {
    TAVXPLMCSAClientExistanceThread thread("ctx", m_context, m_request);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitForCount(1)); // the first keep-alive goes out at once
    thread.Stop();                // ... and the thread is now in its five-second wait
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(m_platform->Count(), 1);
    const auto urls = m_platform->Urls();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], "http://127.0.0.1:9/plmcsa/command/updateClientExistance");
    // Its own empty body: no document of the command thread is read or sent.
    EXPECT_EQ(m_platform->Bodies(), std::vector<std::string>{""});
    // Each keep-alive ends before the next one is due.
    for (const int timeout : m_platform->Timeouts()) {
        EXPECT_GT(timeout, 0);
        // The timeout is in seconds and the interval in milliseconds, hence the factor: a timeout
        // of 4 becomes 4000 for the comparison.
        EXPECT_LT(timeout * 1000, TAVXPLMCSAClientExistanceThread::Interval.count());
    }
}

TEST_F(ClientExistanceThreadTest, StoppedWhileItsKeepAliveIsANeverEndingJobItEndsThatJob) {
    // A job deadline far beyond the test's patience: only a cancelled poll ends the thread.
    TAVPLMCSAClientSettings settings;
    settings.serverUrl = "http://127.0.0.1:9";
    settings.jobTimeoutSeconds = 3600;
    m_context->Initialize(settings);
    // Set before the start, so that the very first keep-alive already gets the job answer.
    m_platform->m_neverEnding = true;
    TAVXPLMCSAClientExistanceThread thread("ctx", m_context, m_request);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitForCount(3)); // the keep-alive and two polls of its job
    thread.Stop();
    // Joining on another thread lets the test wait with a time limit and report a hang as a
    // failure.
    auto joined = std::async(std::launch::async, [&] { thread.Join(); });
    ASSERT_EQ(joined.wait_for(60s), std::future_status::ready)
        << "the keep-alive's job holds the thread after Stop";
    // Polls do not count as sent keep-alives: the platform has seen three or more requests, the
    // thread counts one.
    EXPECT_EQ(thread.GetSentCount(), 1);
    const auto urls = m_platform->Urls();
    EXPECT_EQ(urls.front(), "http://127.0.0.1:9/plmcsa/command/updateClientExistance");
    EXPECT_EQ(urls.back(), "http://127.0.0.1:9/plmcsa/status/job-1");
}

TEST_F(ClientExistanceThreadTest, ARejectedKeepAliveDoesNotEndTheLoop) {
    // Each request now gets status 500. Three commands can go out only if the loop carries on
    // after a refusal.
    m_platform->m_reject = true;
    // The 10 ms replace the normal interval of five seconds, so that three rounds fit into the
    // bounded wait.
    TAVXPLMCSAClientExistanceThread thread("ctx", m_context, m_request, "ClientExistanceThread",
                                           10ms);
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(WaitForCount(3));
    thread.Stop();
    thread.Join();
    // A lower bound, since more commands may go out between the wait and the stop.
    EXPECT_GE(thread.GetSentCount(), 3);
}

TEST_F(ClientExistanceThreadTest, TheThreadReadsTheContextWhileTheCommandThreadWritesIt) {
    TAVXPLMCSAClientExistanceThread thread("ctx", m_context, m_request, "ClientExistanceThread",
                                           1ms);
    ASSERT_TRUE(thread.Start());
    // Rewrites the locale and the settings 200 times while the thread sends about every
    // millisecond, so that its reads are likely to overlap with these writes. A data race may show
    // as a crash or under a thread sanitizer.
    for (int i = 0; i < 200; ++i) {
        m_context->SetClientLocale(i % 2 ? "de" : "fr");
        TAVPLMCSAClientSettings settings;
        settings.serverUrl = "http://127.0.0.1:9";
        settings.language = i % 2 ? "de" : "en";
        m_context->Initialize(settings);
    }
    // Confirms that the thread did send commands and was not merely idle during the writes.
    EXPECT_TRUE(WaitForCount(2));
    // Destruction stops and joins.
}

} // namespace
