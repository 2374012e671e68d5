/*
 * Works on URL texts by position, without a full parse: AuthorityStart finds where the host
 * begins, IsHttpUrl checks the text from there, and Origin cuts only what IsHttpUrl accepts.
 */
#include "net/TAVPLMCSAUrl.h"

namespace {
std::size_t AuthorityStart(const std::string& url) {
    // Eight characters are enough to tell both schemes apart, and a shorter text is simply taken
    // whole.
    const KORUnicodeString lower = KORUnicodeString(url.substr(0, 8)).ToLower();
    if (lower.StartsWith("https://")) {
        return 8;
    }
    if (lower.StartsWith("http://")) {
        return 7;
    }
    return std::string::npos;
}
} // namespace

bool TAVPLMCSAUrl::IsHttpUrl(const KORUnicodeString& url) {
    const std::string& text = url.str();
    const std::size_t start = AuthorityStart(text);
    if (start == std::string::npos) {
        return false;
    }
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') {
            return false;
        }
    }
    // With start at 7 and the first delimiter at 13, the authority is the six characters from 7 to
    // 12.
    const std::size_t end = text.find_first_of("/?#", start);
    const std::string authority = text.substr(start, end == std::string::npos ? end : end - start);
    // No user information: "http://trusted@evil" must not pass for the trusted host.
    return !authority.empty() && authority.find('@') == std::string::npos && authority[0] != ':';
}

KORUnicodeString TAVPLMCSAUrl::Origin(const KORUnicodeString& url) {
    if (!IsHttpUrl(url)) {
        return {};
    }
    const std::string& text = url.str();
    // The search starts behind the scheme, or the slashes of "://" would end the origin.
    const std::size_t end = text.find_first_of("/?#", AuthorityStart(text));
    return KORUnicodeString(text.substr(0, end)).ToLower();
}

KORUnicodeString TAVPLMCSAUrl::WithoutQuery(const KORUnicodeString& url) {
    const std::string& text = url.str();
    return KORUnicodeString(text.substr(0, text.find_first_of("?#")));
}
