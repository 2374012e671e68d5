/*
 * Converts between the 16 hash bytes and their hexadecimal text. Matches parses its argument
 * through FromHex and compares bytes, which is why letter case and surrounding blanks do not
 * matter.
 */
#include "core/TAVPLMCSAMD5Hash.h"

#include "core/TAVPLMCSAClientUtils.h"

#include <string>

bool TAVPLMCSAMD5Hash::FromHex(std::string_view hex, TAVPLMCSAMD5Hash& hash) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = hex.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return false;
    }
    hex = hex.substr(first, hex.find_last_not_of(blanks) - first + 1);
    if (hex.size() != 2 * std::tuple_size_v<decltype(m_bytes)>) {
        return false;
    }
    // Digits go into a local first, so a bad one halfway through leaves the caller's hash
    // untouched.
    TAVPLMCSAMD5Hash read;
    for (std::size_t i = 0; i < read.m_bytes.size(); ++i) {
        const int high = TAVPLMCSAClientUtils::HexDigitValue(hex[2 * i]);
        const int low = TAVPLMCSAClientUtils::HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // The shift binds tighter than the OR: "a7" gives 10 << 4 | 7 = 167.
        read.m_bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    hash = read;
    return true;
}

KORUnicodeString TAVPLMCSAMD5Hash::ToHex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(2 * m_bytes.size(), '0');
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        hex[2 * i] = digits[m_bytes[i] >> 4];
        hex[2 * i + 1] = digits[m_bytes[i] & 0xF];
    }
    return KORUnicodeString(std::move(hex));
}

bool TAVPLMCSAMD5Hash::Matches(std::string_view hex) const {
    TAVPLMCSAMD5Hash other;
    // Parsing must succeed before the comparison, otherwise unreadable text would be compared as a
    // default hash.
    return FromHex(hex, other) && other == *this;
}
