// Text checks shared by the suites. A suite's files compile as one unit (see docs/building.md),
// so helpers every suite needs live here rather than in a copy per file.
#pragma once

#include <cstddef>
#include <string_view>

// Whether part occurs anywhere in text.
inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// How many times part occurs in text, overlapping occurrences included.
inline std::size_t CountOf(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}
