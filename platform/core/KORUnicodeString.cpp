/*
 * Works on text held as UTF-8 bytes. The case functions take it apart one code point at a time
 * through DecodeAt, which rests on DecodeUtf8, map each with FoldCase or UpperOf, and in ToLower
 * and ToUpper write it back with Encode. Invalid bytes travel through this path as reserved code
 * points and come out as they went in. SubString, Trim, ReplaceAll and Split look at bytes only,
 * so their positions and counts are byte offsets, not characters.
 */
#include "core/KORUnicodeString.h"

#include <charconv>

namespace {

// Decodes one code point at text[pos] and advances pos. A byte that does not start a valid
// sequence decodes to U+DC80..U+DCFF, so it stays distinct and is written back unchanged.
char32_t DecodeAt(std::string_view text, std::size_t& pos) {
    char32_t cp = 0;
    const std::size_t length = KORUnicodeString::DecodeUtf8(text, pos, cp);
    // Consuming one byte even on failure keeps every caller's loop moving. A stray 0xFF becomes
    // U+DCFF, which cannot clash with real text because DecodeUtf8 refuses encoded surrogates.
    if (length == 0) {
        return 0xDC00 + static_cast<unsigned char>(text[pos++]);
    }
    pos += length;
    return cp;
}

// Maps one code point to one code point, without locale, for ASCII and parts of the Latin, Greek
// and Cyrillic blocks. Anything outside the ranges below comes back unchanged, so it matches only
// itself.
char32_t FoldCase(char32_t c) {
    if (c < 0x80) {
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    // U+00D7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 0x20;
    }
    if (c == 0x178) {
        return 0xFF;
    }
    // Capitals are even here and each small letter follows its capital, so setting the lowest bit
    // turns U+0100 into U+0101 and leaves U+0101 alone.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return c | 1u;
    }
    // In these ranges the parity is reversed: capitals are odd, so U+0139 becomes U+013A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return (c & 1u) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) {
        return c + 0x20;
    }
    if (c >= 0x410 && c <= 0x42F) {
        return c + 0x20;
    }
    // This row of Cyrillic capitals lies 0x50 below its small letters, not 0x20: U+0401 becomes
    // U+0451.
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    return c;
}

void Encode(char32_t c, std::string& out) {
    // Has to come before the range tests, since these values are below 0x10000 and would otherwise
    // be written as three bytes.
    if (c >= 0xDC80 && c <= 0xDCFF) { // an invalid byte kept as it was
        out.push_back(static_cast<char>(c - 0xDC00));
    } else if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // The lead byte carries the high bits and each following byte six more: U+00E9 gives 0xC0
        // | 3 and 0x80 | 0x29, the bytes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char32_t UpperOf(char32_t c) {
    // Inverse of FoldCase for the ranges it folds.
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return c & ~char32_t{1};
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return (c & 1u) ? c : c - 1;
    }
    // U+03C2, the final sigma, is left alone, because 0x20 below it is U+03A2, which is no letter.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) {
        return c - 0x20;
    }
    if (c >= 0x430 && c <= 0x44F) {
        return c - 0x20;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    return c;
}

// DecodeAt advances pos, so the loop has no step of its own. The reserved size is enough for both
// maps used here, as neither changes the encoded length of a code point.
template <class F> std::string MapCodePoints(std::string_view text, F map) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        Encode(map(DecodeAt(text, pos)), out);
    }
    return out;
}

bool EqualFolded(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca < 0x80 && cb < 0x80) { // fast path for ASCII
            if (FoldCase(ca) != FoldCase(cb)) {
                return false;
            }
            ++i;
            ++j;
            continue;
        }
        // At least one side is not ASCII. The two positions advance separately, each by the length
        // of its own sequence.
        if (FoldCase(DecodeAt(a, i)) != FoldCase(DecodeAt(b, j))) {
            return false;
        }
    }
    // Both must be used up, otherwise "ab" would equal "abc".
    return i == a.size() && j == b.size();
}

} // namespace

// Tells how closely two strings match, not which sorts first. Equal bytes are tested first, so the
// slower folding runs only for strings that differ.
int KORUnicodeString::Compare(const KORUnicodeString& other) const {
    if (m_text == other.m_text) {
        return Identical;
    }
    return EqualFolded(m_text, other.m_text) ? EqualIgnoringCase : Different;
}

bool KORUnicodeString::EqualsIgnoreCase(std::string_view other) const {
    return EqualFolded(m_text, other);
}

KORUnicodeString KORUnicodeString::ToLower() const {
    return MapCodePoints(m_text, FoldCase);
}

KORUnicodeString KORUnicodeString::ToUpper() const {
    return MapCodePoints(m_text, UpperOf);
}

KORUnicodeString KORUnicodeString::SubString(std::size_t from, std::size_t count) const {
    // Returns empty where std::string::substr would throw for a start past the end; a count that
    // reaches too far is cut by substr itself.
    if (from >= m_text.size()) {
        return {};
    }
    return KORUnicodeString(m_text.substr(from, count));
}

KORUnicodeString KORUnicodeString::Trim() const {
    const char* blanks = " \t\r\n";
    const auto first = m_text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = m_text.find_last_not_of(blanks);
    return KORUnicodeString(m_text.substr(first, last - first + 1));
}

KORUnicodeString KORUnicodeString::ReplaceAll(std::string_view from, std::string_view to) const {
    // An empty pattern is found at every position without moving pos forward, so the loop below
    // would not end.
    if (from.empty()) {
        return *this;
    }
    std::string out;
    out.reserve(m_text.size());
    std::size_t pos = 0;
    for (auto hit = m_text.find(from); hit != std::string::npos; hit = m_text.find(from, pos)) {
        out.append(m_text, pos, hit - pos);
        out.append(to);
        // The search goes on in the source behind the match, so inserted text is not replaced
        // again: "aaa" with "aa" to "b" gives "ba".
        pos = hit + from.size();
    }
    out.append(m_text, pos, std::string::npos);
    return KORUnicodeString(std::move(out));
}

std::vector<KORUnicodeString> KORUnicodeString::Split(char separator) const {
    std::vector<KORUnicodeString> parts;
    std::size_t pos = 0;
    for (auto hit = m_text.find(separator); hit != std::string::npos;
         hit = m_text.find(separator, pos)) {
        parts.emplace_back(m_text.substr(pos, hit - pos));
        pos = hit + 1;
    }
    // The rest after the last separator is a part even when empty, so there is one part more than
    // separators: "a,,b" gives "a", "" and "b", and an empty string gives one empty part.
    parts.emplace_back(m_text.substr(pos));
    return parts;
}

// Returns the number of bytes read, or 0 for an invalid or cut-off sequence, in which case code is
// not written. The caller must pass a pos inside the text.
std::size_t KORUnicodeString::DecodeUtf8(std::string_view text, std::size_t pos, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t extra = 0;
    char32_t cp = 0;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2. Continuation bytes
    // and leads from F5 up match no branch and leave extra at 0.
    if (lead >= 0xC2 && lead < 0xE0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        extra = 3;
        cp = lead & 0x07;
    }
    if (extra == 0 || text.size() - pos <= extra) {
        return 0;
    }
    // The second byte's range rules out overlong forms, encoded surrogates and code points
    // past U+10FFFF.
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    const bool secondOk = (lead == 0xE0)   ? second >= 0xA0
                          : (lead == 0xED) ? second < 0xA0
                          : (lead == 0xF0) ? second >= 0x90
                          : (lead == 0xF4) ? second < 0x90
                                           : true;
    if (!secondOk) {
        return 0;
    }
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each byte adds six bits. For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    code = cp;
    return 1 + extra;
}

bool KORUnicodeString::ToInt64(std::int64_t& value) const {
    const char* first = m_text.data();
    const char* last = first + m_text.size();
    // from_chars takes a minus sign but not a plus, so the plus is skipped by hand.
    if (first != last && *first == '+') {
        ++first;
        if (first == last || *first < '0' || *first > '9') {
            return false; // "+-5" is no number
        }
    }
    if (first == last) {
        return false;
    }
    std::int64_t parsed = 0;
    const auto [end, ec] = std::from_chars(first, last, parsed);
    // Rejects numbers out of range and anything left over, as in "12x"; value is then not touched.
    if (ec != std::errc() || end != last) {
        return false;
    }
    value = parsed;
    return true;
}

KORUnicodeString KORUnicodeString::FromInt64(std::int64_t value) {
    return KORUnicodeString(std::to_string(value));
}
