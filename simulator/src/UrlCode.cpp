/*
 * Percent-encodes text byte by byte: letters, digits and - _ . ~ stay, any other byte becomes %
 * and two hex digits, a space %20.
 */
#include "UrlCode.h"

#include <cctype>

std::string UrlCode::encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // isalnum() must not get a negative char.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0f]);
        }
    }
    return out;
}
