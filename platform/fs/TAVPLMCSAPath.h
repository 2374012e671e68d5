// Path texts. Both "\" and "/" separate components on every platform; results use "/".
#pragma once

#include "core/KORUnicodeString.h"

#include <vector>

class TAVPLMCSAPath {
public:
    static bool IsSeparator(char c) { return c == '/' || c == '\\'; }
    // Replaces "\" by "/" and collapses repeated separators (a leading "//" is kept).
    static KORUnicodeString Normalize(const KORUnicodeString& path);
    static KORUnicodeString Join(const KORUnicodeString& folder, const KORUnicodeString& name);
    // The last component ("a/b.prt" -> "b.prt"); empty for a path ending in a separator.
    static KORUnicodeString GetFileName(const KORUnicodeString& path);
    // Everything before the last component, without the trailing separator.
    static KORUnicodeString GetDirectory(const KORUnicodeString& path);
    // The extension with its dot (".prt"), or empty.
    static KORUnicodeString GetExtension(const KORUnicodeString& path);
    static std::vector<KORUnicodeString> Split(const KORUnicodeString& path);
    static bool IsAbsolute(const KORUnicodeString& path);
};
