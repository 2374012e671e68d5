/*
 * Reads a trace file line by line, pairs the opening and closing marks of each thread and adds up
 * time per step name. Read keeps a stack of open steps for each thread, so interleaved threads do
 * not disturb each other. The totals land in m_steps, which Shares sorts and prints against a wall
 * time supplied by the caller.
 */
#include "support/BenchTraceSteps.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A step that has begun but not ended, with its start in seconds of the day.
struct Open {
    std::string name;
    double at;
};

// "HH:MM:SS.mmm" in seconds of the day; negative when the line does not start with one.
double StampSeconds(std::string_view line) {
    if (line.size() < 12 || line[2] != ':' || line[5] != ':' || line[8] != '.') {
        return -1;
    }
    auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (line[i] < '0' || line[i] > '9') {
                return -1;
            }
            value = value * 10 + (line[i] - '0');
        }
        return value;
    };
    const int h = number(0, 2);
    const int m = number(3, 2);
    const int s = number(6, 2);
    const int ms = number(9, 3);
    if (h < 0 || m < 0 || s < 0 || ms < 0) {
        return -1;
    }
    // For example, 01:02:03.500 gives 3600 + 120 + 3 + 0.5 = 3723.5.
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

} // namespace

bool BenchTraceSteps::Read(const std::filesystem::path& trace) {
    std::ifstream in(trace);
    if (!in) {
        return false;
    }
    // Cleared only after the file has opened, so a failed Read keeps the earlier totals.
    m_steps.clear();
    std::unordered_map<std::string, std::vector<Open>> stacks; // per thread
    std::string line;
    while (std::getline(in, line)) {
        // "HH:MM:SS.mmm [thread] Channel: > Name" or ": < Name result 0x..."
        const double at = StampSeconds(line);
        const auto threadEnd = line.find("] ");
        // The search starts behind the thread's bracket, because a thread name could itself
        // contain a colon and a space.
        const auto text = line.find(": ", threadEnd == std::string::npos ? 0 : threadEnd);
        if (at < 0 || threadEnd == std::string::npos || text == std::string::npos ||
            line.size() < text + 4 || line[text + 3] != ' ') {
            continue;
        }
        const std::string thread = line.substr(13, threadEnd - 13);
        const char mark = line[text + 2];
        auto& stack = stacks[thread];
        if (mark == '>') {
            stack.push_back({line.substr(text + 4), at});
        } else if (mark == '<') {
            // Without " result " the name runs to the end of the line, since substr cuts an
            // overlong length.
            const auto nameEnd = line.find(" result ", text + 4);
            const std::string name = line.substr(text + 4, nameEnd - (text + 4));
            // Steps left open (an early return that was not traced) close with their parent.
            while (!stack.empty() && stack.back().name != name) {
                stack.pop_back();
            }
            if (stack.empty()) {
                continue;
            }
            const Open open = stack.back();
            stack.pop_back();
            // Looks for the same name further down the stack. If A opens at 1 s and again at 2 s,
            // then closes at 3 s and 5 s, the inner one only raises the count, and A ends with
            // count 2 and 4 seconds.
            const bool nested = std::any_of(stack.begin(), stack.end(),
                                            [&](const Open& o) { return o.name == name; });
            Step& step = m_steps[name];
            ++step.count;
            if (!nested) {
                double seconds = at - open.at;
                // From 23:59:59.900 to 00:00:00.100 the difference is -86399.8, which a day's
                // 86400 seconds turn into 0.2. This holds for steps shorter than a day.
                if (seconds < 0) {
                    seconds += 24 * 3600.0; // past midnight
                }
                step.seconds += seconds;
            }
        }
    }
    return true;
}

std::string BenchTraceSteps::Shares(double wallSeconds, double minShare) const {
    std::vector<std::pair<std::string, Step>> steps(m_steps.begin(), m_steps.end());
    std::sort(steps.begin(), steps.end(),
              [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
    std::string out;
    for (const auto& [name, step] : steps) {
        const double share = wallSeconds > 0 ? step.seconds / wallSeconds : 0;
        // The rows are sorted by time, so the first one below the limit ends the list. A wall time
        // of 0 makes each share 0, and a positive limit then gives empty text.
        if (share < minShare) {
            break;
        }
        char row[256];
        std::snprintf(row, sizeof row, "  %-60s %6.1f%%  %8.3f s  x%ld\n", name.c_str(),
                      share * 100, step.seconds, step.count);
        out += row;
    }
    return out;
}
