// The spans of request work on their own, inside the test program: every request's span is
// recorded from its mark to its answer, and the summary merges spans that overlap and clips
// them to the window asked for.
#include "BusySpans.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

httplib::Request RequestTo(const std::string& path) {
    httplib::Request req;
    req.path = path;
    return req;
}

} // namespace

TEST(BusySpansTest, RecordsOnlyMarkedRequestsOutsideSim) {
    BusySpans spans;
    BusySpans::clearMarks();
    spans.answered(RequestTo("/plmcsa/alive")); // never reached a handler
    BusySpans::markReceived();
    spans.answered(RequestTo("/sim/state"));
    BusySpans::markReceived();
    spans.answered(RequestTo("/plmcsa/status/JOB-7"));
    BusySpans::markReceived();
    spans.answered(RequestTo("/plmcsa/command/handleSearchCommand"));
    // The marks went with the last answer.
    spans.answered(RequestTo("/plmcsa/command/handleSearchCommand"));

    const auto all = spans.summary(0, 0);
    EXPECT_EQ(all["spans"], 2);
    EXPECT_EQ(all["paths"].size(), 2u);
    EXPECT_TRUE(all["paths"].contains("/plmcsa/status"));
    EXPECT_TRUE(all["paths"].contains("/plmcsa/command/handleSearchCommand"));
    spans.clear();
    EXPECT_EQ(spans.summary(0, 0)["spans"], 0);
}

TEST(BusySpansTest, ClipsToTheWindow) {
    BusySpans spans;
    BusySpans::clearMarks();
    BusySpans::markReceived();
    const std::int64_t from = BusySpans::nowNs();
    const std::int64_t to = BusySpans::nowNs() + 1000;
    while (BusySpans::nowNs() <= to) {
    }
    spans.answered(RequestTo("/fcs/upload"));

    const auto inside = spans.summary(from, to);
    EXPECT_EQ(inside["spans"], 1);
    EXPECT_DOUBLE_EQ(inside["busy_s"].get<double>(), static_cast<double>(to - from) / 1e9);
    EXPECT_EQ(spans.summary(to + 1'000'000'000, 0)["spans"], 0);
}

// The writing of the answer after the handler returned is the client's receiving, not the
// simulator's work.
TEST(BusySpansTest, EndsWhereTheHandlerReturned) {
    BusySpans spans;
    BusySpans::clearMarks();
    BusySpans::markReceived();
    BusySpans::markHandled();
    const std::int64_t afterHandler = BusySpans::nowNs() + 1;
    spans.answered(RequestTo("/plmcsa/command/handleSearchCommand"));

    EXPECT_EQ(spans.summary(0, 0)["spans"], 1);
    EXPECT_EQ(spans.summary(afterHandler, 0)["spans"], 0);
}

// Two requests on two threads, the second received before the first is answered: the union
// counts the time they overlap once.
TEST(BusySpansTest, MergesOverlappingSpans) {
    BusySpans spans;
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    const auto waitFor = [&](int wanted) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return step >= wanted; });
    };
    const auto advance = [&] {
        {
            std::lock_guard lock(mutex);
            ++step;
        }
        changed.notify_all();
    };
    std::thread first([&] {
        BusySpans::clearMarks();
        BusySpans::markReceived();
        advance(); // 1
        waitFor(2);
        spans.answered(RequestTo("/first"));
        advance(); // 3
    });
    std::thread second([&] {
        waitFor(1);
        BusySpans::clearMarks();
        BusySpans::markReceived();
        advance(); // 2
        waitFor(3);
        spans.answered(RequestTo("/second"));
    });
    first.join();
    second.join();

    const auto all = spans.summary(0, 0);
    ASSERT_EQ(all["spans"], 2);
    const double sum = all["paths"]["/first"].get<double>() + all["paths"]["/second"].get<double>();
    EXPECT_LT(all["busy_s"].get<double>(), sum);
    EXPECT_GE(all["busy_s"].get<double>(), all["longest_s"].get<double>());
}
