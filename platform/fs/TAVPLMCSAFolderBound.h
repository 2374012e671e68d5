// A folder resolved once, for the question whether each of many paths lies inside it (the
// objects of a check-out, all under one working directory). Contains gives the answers of
// TAVPLMCSAPathUtils::IsInside(folder, path), which is built on it; the folder's control bytes,
// "." and ".." are dealt with once instead of once per path. Immutable: Contains may be called
// from several threads at once.
#pragma once

#include "core/KORUnicodeString.h"

#include <vector>

class TAVPLMCSAFolderBound {
public:
    explicit TAVPLMCSAFolderBound(const KORUnicodeString& folder);

    // True when path lies inside the folder (component-wise, after resolving "." and "..").
    bool Contains(const KORUnicodeString& path) const;

private:
    // Resolves "." and ".."; false when ".." climbs above the start.
    static bool Resolve(const KORUnicodeString& path, std::vector<KORUnicodeString>& parts);

    bool m_usable = false; // not empty, no control byte, resolvable
    bool m_absolute = false;
    std::vector<KORUnicodeString> m_parts;
};
