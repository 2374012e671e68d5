/*
 * Decides containment on path texts alone, without asking the file system. The constructor
 * resolves the folder into components once; Contains resolves each path the same way and compares
 * the two lists from the front.
 */
#include "fs/TAVPLMCSAFolderBound.h"

#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"

TAVPLMCSAFolderBound::TAVPLMCSAFolderBound(const KORUnicodeString& folder) {
    m_usable = !folder.IsEmpty() && !TAVPLMCSAPathUtils::HoldsControlCharacter(folder) &&
               Resolve(folder, m_parts);
    m_absolute = TAVPLMCSAPath::IsAbsolute(folder);
}

bool TAVPLMCSAFolderBound::Resolve(const KORUnicodeString& path,
                                   std::vector<KORUnicodeString>& parts) {
    for (const auto& part : TAVPLMCSAPath::Split(path)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // "a/../../b" fails here: the second ".." finds nothing left to take away.
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return true;
}

bool TAVPLMCSAFolderBound::Contains(const KORUnicodeString& path) const {
    if (!m_usable || TAVPLMCSAPathUtils::HoldsControlCharacter(path)) {
        return false;
    }
    std::vector<KORUnicodeString> full;
    // The path needs more components than the folder, so a folder is not inside itself: "/w"
    // contains "/w/a", but neither "/w" nor "/wx/a".
    if (!Resolve(path, full) || m_absolute != TAVPLMCSAPath::IsAbsolute(path) ||
        full.size() <= m_parts.size()) {
        return false;
    }
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        if (m_parts[i] != full[i]) {
            return false;
        }
    }
    return true;
}
