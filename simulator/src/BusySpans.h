#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The spans in which the simulator worked on requests it had received: each runs from the
// moment the request's body was all read to the moment its handler returned with the answer.
// An upload's body is read as it streams in, so only its work after the last byte counts
// (closing the last file, checking the ticket, the receipt); the library's writing of the
// answer (a download's bytes, a large envelope) overlaps the client's receiving and does not
// count either. The union of the spans over a client's command is the time that client waited
// on the simulator's own work. /sim requests are not counted.
//
// The marks are per thread: the HTTP library serves a connection's requests one after the
// other on one thread, from reading the body through the handler to writing the answer.
// Times are nanoseconds of the machine's monotonic clock (CLOCK_MONOTONIC, which
// std::chrono::steady_clock reads on Linux), so that a benchmark on the same machine can put
// them beside its own.
class BusySpans {
public:
    // Before routing: forgets the marks of this thread's last request.
    static void clearMarks();
    // The body of this thread's request has been read: its work starts now (the first call
    // of a request counts).
    static void markReceived();
    // The handler returned: the answer is ready to be written.
    static void markHandled();
    static std::int64_t nowNs();

    // After the answer was written (the server's logger): records the span of this thread's
    // request, when it was marked received and is not a /sim request; it ends where the
    // handler returned, or now when that was not marked.
    void answered(const httplib::Request& req);

    // The union of the spans within [fromNs, toNs] (all when toNs is 0): "busy_s", the spans
    // it was made of ("spans"), the longest one ("longest_s"), the seconds of the spans per
    // path ("paths", summed, not merged; a job's status polls as "/plmcsa/status"), and
    // "now_ns".
    nlohmann::json summary(std::int64_t fromNs, std::int64_t toNs) const;
    void clear();

    // Spans kept at most; beyond, the oldest half is forgotten (and counted as "dropped").
    static constexpr std::size_t kMaxSpans = std::size_t{1} << 20;

private:
    struct Span {
        std::int64_t from;
        std::int64_t to;
        std::string path;
    };

    mutable std::mutex mutex_;
    std::vector<Span> spans_;
    std::uint64_t dropped_ = 0;
};
