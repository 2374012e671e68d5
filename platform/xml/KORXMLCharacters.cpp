#include "xml/KORXMLCharacters.h"

namespace {

// Length of the allowed character at text[i], or 0 when the bytes there are not one.
std::size_t AllowedLength(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) {
        return (lead >= 0x20 || lead == 0x9 || lead == 0xA || lead == 0xD) ? 1 : 0;
    }
    std::size_t length = 0;
    unsigned int code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (at(i + k) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool allowed = (code >= 0x80 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    return (!overlong && allowed) ? length : 0;
}

} // namespace

bool KORXMLCharacters::IsAllowed(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = AllowedLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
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
