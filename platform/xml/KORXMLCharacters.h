// The characters XML 1.0 allows in UTF-8: #x9, #xA, #xD, #x20-#xD7FF, #xE000-#xFFFD and
// #x10000-#x10FFFF, each encoded in its shortest form. Whatever else a text holds (a byte
// that is not valid UTF-8, a control character, U+FFFE) is replaced by U+FFFD, one
// replacement for each byte of an invalid sequence.
#pragma once

#include <string>
#include <string_view>

class KORXMLCharacters {
public:
    static bool IsAllowed(std::string_view text);
    // The same for a text that ends at its first NUL (a DOM node's), read once.
    static bool IsAllowed(const char* text);
    // Returns the number of replacements made.
    static std::size_t Replace(std::string& text);
};
