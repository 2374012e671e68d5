// Checks on names and paths that come from outside (requests, server answers). IsPlainName is
// the one test of a file name given by a request or a server (the check-in's objects and
// tickets, the local repository records, the FCS uploads and downloads): a name that passes
// names a file inside the folder it is joined to, on Windows as on Linux, and is safe in a
// multipart header.
#pragma once

#include "core/KORUnicodeString.h"

class TAVPLMCSAPathUtils {
public:
    // A single name component: not empty, no separator, not "." or "..", no ':', '"' or control
    // character, not a reserved device name (CON, NUL, COM1...).
    static bool IsPlainName(const KORUnicodeString& name);
    // A path the file system would not take as given: it holds a control character (the file
    // system stops at a NUL).
    static bool HoldsControlCharacter(const KORUnicodeString& text);
    // True when path lies inside folder (component-wise, after resolving "." and "..").
    static bool IsInside(const KORUnicodeString& folder, const KORUnicodeString& path);
};
