// An MD5 hash as its 16 bytes, for the tables that hold one per file of a request (the
// hashes a check-in computed before its upload, per cadid): a fraction of the room its hex
// text takes in a string of its own.
#pragma once

#include "core/KORDictionary.h"
#include "core/KORUnicodeString.h"

#include <array>
#include <cstdint>
#include <string_view>

class TAVPLMCSAMD5Hash {
public:
    TAVPLMCSAMD5Hash() = default; // sixteen zero bytes

    // 32 hexadecimal digits of either case, blanks (" \t\r\n") around them ignored; false,
    // and the hash unchanged, for any other text.
    static bool FromHex(std::string_view hex, TAVPLMCSAMD5Hash& hash);
    // 32 lower-case hexadecimal digits.
    KORUnicodeString ToHex() const;
    // True when hex, read as FromHex reads it, is this hash (letter case and blanks aside).
    bool Matches(std::string_view hex) const;

    friend bool operator==(const TAVPLMCSAMD5Hash&, const TAVPLMCSAMD5Hash&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

// cadid -> MD5 of the cadid's file.
using TAVPLMCSAMD5Dictionary = KORDictionary<TAVPLMCSAMD5Hash>;
