/*
 * Makes text fit to print on a terminal: one pass over the bytes copies printable ASCII and valid
 * UTF-8 and hands the rest to Hex.
 */
#include "ConnectorTerminalText.h"

#include "core/KORUnicodeString.h"

namespace {

void Hex(std::string& out, unsigned char byte) {
    static const char* digits = "0123456789abcdef";
    out += "\\x";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0xF]);
}

} // namespace

std::string ConnectorTerminalText::Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) {
                Hex(out, c);
            } else {
                out.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = KORUnicodeString::DecodeUtf8(text, i, code);
        // C1 controls (U+0080..U+009F) are escaped like the C0 ones.
        if (length == 0 || code <= 0x9F) {
            // Only one byte is escaped and the scan moves on by one, so U+009B, stored as C2 9B,
            // comes out as \xc2\x9b: its second byte fails to decode alone.
            Hex(out, c);
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}
