/*
 * Matches without recursion: on a mismatch it returns to the last star noted and lets that star
 * take one more character.
 */
#include "GlobPattern.h"

#include <cctype>

namespace {

// The cast to unsigned char is required, since std::tolower is undefined for negative char values.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

GlobPattern::GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {
    if (pattern_.empty()) {
        pattern_.push_back('*'); // (assigning a literal trips a false -Wrestrict in GCC 12)
    }
}

bool GlobPattern::matches(std::string_view text) const {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern_.size() && (pattern_[p] == '?' || lower(pattern_[p]) == lower(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern_.size() && pattern_[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            // With "*ab" and "aab", the second a fails against b, so matching restarts after the
            // star at index 1.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run: "ab*" accepts "ab".
    while (p < pattern_.size() && pattern_[p] == '*') {
        ++p;
    }
    return p == pattern_.size();
}
