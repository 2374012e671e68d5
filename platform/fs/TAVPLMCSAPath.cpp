/*
 * Takes path texts apart and puts them together without touching the file system. Join and
 * GetDirectory pass what they build through Normalize, while GetFileName, GetExtension and Split
 * accept both separators and return pieces of the text as it stands.
 */
#include "fs/TAVPLMCSAPath.h"

#include <cctype>

KORUnicodeString TAVPLMCSAPath::Normalize(const KORUnicodeString& path) {
    std::string out;
    out.reserve(path.Length());
    const std::string& in = path.str();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = IsSeparator(in[i]) ? '/' : in[i];
        // The test on i lets the second character through: "//srv//a" becomes "//srv/a", and
        // "///a" becomes "//a".
        if (c == '/' && !out.empty() && out.back() == '/' && i > 1) {
            continue;
        }
        out.push_back(c);
    }
    return KORUnicodeString(std::move(out));
}

KORUnicodeString TAVPLMCSAPath::Join(const KORUnicodeString& folder, const KORUnicodeString& name) {
    if (folder.IsEmpty()) {
        return Normalize(name);
    }
    if (name.IsEmpty()) {
        return Normalize(folder);
    }
    std::string joined = folder.str();
    if (!IsSeparator(joined.back())) {
        joined.push_back('/');
    }
    // Leading separators of name are dropped, so an absolute name still goes below the folder: "a"
    // and "/b" give "a/b". A ".." is not resolved here.
    std::size_t start = 0;
    while (start < name.Length() && IsSeparator(name.str()[start])) {
        ++start;
    }
    joined.append(name.str(), start, std::string::npos);
    return Normalize(KORUnicodeString(std::move(joined)));
}

KORUnicodeString TAVPLMCSAPath::GetFileName(const KORUnicodeString& path) {
    const std::string& p = path.str();
    const auto cut = p.find_last_of("/\\");
    return cut == std::string::npos ? path : KORUnicodeString(p.substr(cut + 1));
}

KORUnicodeString TAVPLMCSAPath::GetDirectory(const KORUnicodeString& path) {
    const std::string& p = path.str();
    const auto cut = p.find_last_of("/\\");
    if (cut == std::string::npos) {
        return {};
    }
    if (cut == 0) {
        return KORUnicodeString("/");
    }
    std::string folder = Normalize(KORUnicodeString(p.substr(0, cut))).str();
    // Cutting at the last separator can leave another one before it: "a//b" gives "a/", shortened
    // to "a". A bare "/" or "//" is a root and stays.
    while (folder.size() > 1 && folder.back() == '/' && folder != "//") {
        folder.pop_back();
    }
    return KORUnicodeString(std::move(folder));
}

KORUnicodeString TAVPLMCSAPath::GetExtension(const KORUnicodeString& path) {
    const KORUnicodeString name = GetFileName(path);
    const auto dot = name.str().find_last_of('.');
    // A leading dot belongs to the name: ".profile" has no extension, while "a.tar.gz" gives
    // ".gz".
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return name.SubString(dot);
}

std::vector<KORUnicodeString> TAVPLMCSAPath::Split(const KORUnicodeString& path) {
    std::vector<KORUnicodeString> parts;
    std::string current;
    for (const char c : path.str()) {
        // Empty pieces are dropped, so "/a//b/" and "a/b" give the same parts; a caller that must
        // tell them apart asks IsAbsolute.
        if (IsSeparator(c)) {
            if (!current.empty()) {
                parts.emplace_back(current);
                current.clear();
            }
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        parts.emplace_back(current);
    }
    return parts;
}

bool TAVPLMCSAPath::IsAbsolute(const KORUnicodeString& path) {
    const std::string& p = path.str();
    if (!p.empty() && IsSeparator(p[0])) {
        return true;
    }
    // "C:/x" is absolute on every platform; "C:x" and "C:" are not.
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
           IsSeparator(p[2]);
}
