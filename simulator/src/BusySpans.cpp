/*
 * Times each request on the thread that serves it and sums up how long the process was busy within
 * a window. The marks gather in thread-local storage, where no lock is needed; answered() turns
 * them into a span under mutex_, and summary() copies the matching spans under that lock and
 * merges them after releasing it. On one thread the order is clearMarks, markReceived,
 * markHandled, answered.
 */
#include "BusySpans.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>

namespace {

struct Marks {
    std::int64_t received = 0;
    std::int64_t handled = 0;
};

thread_local Marks t_marks;

} // namespace

std::int64_t BusySpans::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BusySpans::clearMarks() {
    t_marks = {};
}

void BusySpans::markReceived() {
    if (t_marks.received == 0) {
        t_marks.received = nowNs();
    }
}

void BusySpans::markHandled() {
    t_marks.handled = nowNs();
}

void BusySpans::answered(const httplib::Request& req) {
    // The marks are reset before the test below, so a request that is not counted leaves nothing
    // behind for the next one on this thread.
    const Marks marks = t_marks;
    t_marks = {};
    if (marks.received == 0 || req.path.rfind("/sim/", 0) == 0) {
        return;
    }
    const std::int64_t end = marks.handled != 0 ? marks.handled : nowNs();
    std::lock_guard lock(mutex_);
    // Erasing half at once keeps the shifting of the vector rare: 524288 spans go, and as many fit
    // before the next erase.
    if (spans_.size() >= kMaxSpans) {
        spans_.erase(spans_.begin(), spans_.begin() + kMaxSpans / 2);
        dropped_ += kMaxSpans / 2;
    }
    constexpr std::string_view kStatus = "/plmcsa/status/";
    std::string path = req.path.rfind(kStatus, 0) == 0 ? "/plmcsa/status" : req.path;
    spans_.push_back({marks.received, std::max(marks.received, end), std::move(path)});
}

nlohmann::json BusySpans::summary(std::int64_t fromNs, std::int64_t toNs) const {
    if (toNs <= 0) {
        toNs = INT64_MAX;
    }
    // Clipped to the window, then merged in order of their starts.
    std::vector<Span> clipped;
    std::map<std::string, std::int64_t> paths;
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        dropped = dropped_;
        for (const auto& span : spans_) {
            const std::int64_t from = std::max(span.from, fromNs);
            const std::int64_t to = std::min(span.to, toNs);
            // A span that only touches the window stays with length 0 and still counts in "spans".
            if (from <= to) {
                paths[span.path] += to - from;
                clipped.push_back({from, to, {}});
            }
        }
    }
    std::sort(clipped.begin(), clipped.end(),
              [](const Span& a, const Span& b) { return a.from < b.from; });
    std::int64_t busy = 0;
    std::int64_t longest = 0;
    std::int64_t openFrom = 0;
    // An end below the start makes the open range empty, so the first span adds 0. Spans 0-5, 3-8
    // and 10-12 give 8 + 2 = 10 busy and a longest of 5.
    std::int64_t openTo = -1;
    for (const auto& span : clipped) {
        longest = std::max(longest, span.to - span.from);
        if (span.from > openTo) {
            busy += std::max<std::int64_t>(0, openTo - openFrom);
            openFrom = span.from;
            openTo = span.to;
        } else {
            openTo = std::max(openTo, span.to);
        }
    }
    busy += std::max<std::int64_t>(0, openTo - openFrom);
    nlohmann::json perPath = nlohmann::json::object();
    for (const auto& [path, ns] : paths) {
        perPath[path] = static_cast<double>(ns) / 1e9;
    }
    return {{"busy_s", static_cast<double>(busy) / 1e9},
            {"paths", perPath},
            {"spans", clipped.size()},
            {"longest_s", static_cast<double>(longest) / 1e9},
            {"dropped", dropped},
            {"now_ns", nowNs()}};
}

void BusySpans::clear() {
    std::lock_guard lock(mutex_);
    spans_.clear();
    dropped_ = 0;
}
