/*
 * Tests names and paths as texts, without asking the file system. IsPlainName looks for forbidden
 * characters first and for device names last; IsInside leaves the work to TAVPLMCSAFolderBound,
 * which in turn calls HoldsControlCharacter.
 */
#include "fs/TAVPLMCSAPathUtils.h"

#include "fs/TAVPLMCSAFolderBound.h"

#include <string_view>
#include <vector>

bool TAVPLMCSAPathUtils::IsPlainName(const KORUnicodeString& name) {
    if (name.IsEmpty() || name == "." || name == "..") {
        return false;
    }
    for (const char ch : name.str()) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters without the cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '"') {
            return false;
        }
    }
    // An ASCII stem is compared as it is, without a case-mapped copy; the device names have
    // three or four letters.
    const std::string_view text = name.view();
    const std::string_view asciiStem = text.substr(0, text.find('.'));
    bool ascii = true;
    for (const char ch : asciiStem) {
        ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    }
    // "drawing.prt" is accepted here, while "nul.txt" goes on to the list. A stem with other than
    // ASCII letters goes on whatever its length.
    if (ascii && asciiStem.size() != 3 && asciiStem.size() != 4) {
        return true;
    }
    // Cut at the first dot, because Windows reserves "con.a.txt" as well as "CON".
    KORUnicodeString stem = name.ToUpper();
    const auto dot = stem.str().find('.');
    if (dot != std::string::npos) {
        stem = stem.SubString(0, dot);
    }
    static const char* devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (const char* device : devices) {
        if (stem == device) {
            return false;
        }
    }
    return true;
}

bool TAVPLMCSAPathUtils::HoldsControlCharacter(const KORUnicodeString& text) {
    for (const char ch : text.str()) {
        if (static_cast<unsigned char>(ch) < 0x20) {
            return true;
        }
    }
    return false;
}

bool TAVPLMCSAPathUtils::IsInside(const KORUnicodeString& folder, const KORUnicodeString& path) {
    return TAVPLMCSAFolderBound(folder).Contains(path);
}
