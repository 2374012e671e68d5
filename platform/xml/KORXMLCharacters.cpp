#include "xml/KORXMLCharacters.h"

#include "core/KORUnicodeString.h"

#include <cstdint>
#include <cstring>

namespace {

// Length of the allowed character at text[i], or 0 when the bytes there are not one.
std::size_t AllowedLength(std::string_view text, std::size_t i) {
    char32_t code = 0;
    const std::size_t length = KORUnicodeString::DecodeUtf8(text, i, code);
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    return (length != 0 && allowed) ? length : 0;
}

} // namespace

bool KORXMLCharacters::IsAllowed(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Printable ASCII, nearly every byte of an answer, needs no decoding: eight bytes at
        // a time while none is below 0x20 or above 0x7F.
        if (text.size() - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
            // High bit set in a byte of word, or of word - 0x20 where the byte was below 0x20.
            if (((((word - 0x20 * kOnes) & ~word) | word) & kHighs) == 0) {
                i += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = AllowedLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

bool KORXMLCharacters::IsAllowed(const char* text) {
    for (const char* at = text;; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x20 && byte < 0x80) {
            continue;
        }
        // The end, or a byte to decode: the rest is measured only then.
        return byte == 0 || IsAllowed(std::string_view(at));
    }
}

std::size_t KORXMLCharacters::Replace(std::string& text) {
    if (IsAllowed(text)) {
        return 0;
    }
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = AllowedLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++replaced;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    text.swap(out);
    return replaced;
}
