// Checks on names and paths that come from outside (requests, server answers).
#pragma once

#include "core/KORUnicodeString.h"

class TAVPLMCSAPathUtils {
public:
    // A single name component: not empty, no separator, not "." or "..", no ':' and no control
    // character, not a reserved device name (CON, NUL, COM1...).
    static bool IsPlainName(const KORUnicodeString& name);
    // True when path lies inside folder (component-wise, after resolving "." and "..").
    static bool IsInside(const KORUnicodeString& folder, const KORUnicodeString& path);
};
