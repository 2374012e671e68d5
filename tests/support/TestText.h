// Text checks shared by the suites. A suite's files compile as one unit (see docs/building.md),
// so helpers every suite needs live here rather than in a copy per file.
#pragma once

#include <string_view>

// Whether part occurs anywhere in text.
inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
