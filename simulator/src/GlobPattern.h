#pragma once

#include <string>
#include <string_view>

// A name pattern with `*` (any run of characters) and `?` (one character), compared
// ignoring ASCII letter case. An empty pattern matches everything.
class GlobPattern {
public:
    explicit GlobPattern(std::string pattern);

    bool matches(std::string_view text) const;

private:
    std::string pattern_;
};
