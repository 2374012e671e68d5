#pragma once

#include <string>
#include <string_view>

// Percent-encoding of URL query values.
class UrlCode {
public:
    static std::string encode(std::string_view text);
};
