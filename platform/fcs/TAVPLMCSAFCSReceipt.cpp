/*
 * Collects the name and value pairs from the input tags of an HTML text, tolerating loose markup,
 * and answers lookups from them. Parse drops the pairs of an earlier text, then goes from one '<'
 * to the next; in each input tag it gathers the attributes, decodes the character references in
 * name and value, and stores the pair. The receipt is picked from the pairs at the end, and GetMd5
 * searches the same pairs, so Parse has to run first.
 */
#include "fcs/TAVPLMCSAFCSReceipt.h"

#include <cctype>
#include <string>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The cast matters: tolower is undefined for a negative char, which a non-ASCII byte can be.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Needs at <= text.size(), or the unsigned subtraction wraps and the loop reads past the text.
bool StartsWithIgnoreCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[at + i]) != Lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Appends the code point as one to four UTF-8 bytes, e.g. 0x20AC as E2 82 AC. Zero, surrogates and
// values above 0x10FFFF append nothing.
void AppendCodePoint(std::string& out, unsigned long cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes in a single pass, so decoded output is not decoded again: "&amp;lt;" becomes "&lt;". A
// reference that isn't recognised stays in the text as written, because only its '&' is consumed
// and the rest is copied as plain characters.
std::string Decode(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.push_back(raw[i]);
            continue;
        }
        const std::size_t end = raw.find(';', i);
        // At most nine characters may stand between '&' and ';', enough for "#x10FFFF"; otherwise
        // the '&' is plain text.
        if (end == std::string_view::npos || end - i > 10) {
            out.push_back('&');
            continue;
        }
        const std::string_view entity = raw.substr(i + 1, end - i - 1);
        if (entity == "amp") {
            out.push_back('&');
        } else if (entity == "lt") {
            out.push_back('<');
        } else if (entity == "gt") {
            out.push_back('>');
        } else if (entity == "quot") {
            out.push_back('"');
        } else if (entity == "apos") {
            out.push_back('\'');
        } else if (entity.size() >= 2 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            unsigned long cp = 0;
            bool valid = !digits.empty();
            for (char c : digits) {
                const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(c))
                                  ? Lower(c) - 'a' + 10
                                  : -1;
                if (d < 0) {
                    valid = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                if (cp > 0x10FFFF) {
                    valid = false;
                    break;
                }
            }
            if (!valid) {
                out.push_back('&');
                continue;
            }
            // Zero and surrogates pass the digit check but append nothing, so such a reference
            // vanishes, while one out of range keeps its text.
            AppendCodePoint(out, cp);
        } else {
            out.push_back('&');
            continue;
        }
        // Moves to the ';', which the loop's increment then steps over.
        i = end;
    }
    return out;
}

} // namespace

void TAVPLMCSAFCSReceipt::Parse(std::string_view text) {
    m_inputs.Clear();
    m_receipt.Clear();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('<', at);
        if (open == std::string_view::npos) {
            break;
        }
        at = open + 1;
        // The character after "input" must be a space or '/', so a longer tag name such as
        // "inputs" doesn't match, nor does a bare "<input>", which has nothing to store.
        if (!StartsWithIgnoreCase(text, at, "input") || at + 5 >= text.size() ||
            !(IsSpace(text[at + 5]) || text[at + 5] == '/')) {
            continue;
        }
        at += 5;
        std::string name;
        std::string value;
        bool hasName = false;
        bool hasValue = false;
        // Attributes up to the end of the tag.
        while (at < text.size() && text[at] != '>') {
            if (IsSpace(text[at]) || text[at] == '/') {
                ++at;
                continue;
            }
            if (text[at] == '<') {
                break; // an unterminated tag: the next tag starts here
            }
            const std::size_t keyStart = at;
            while (at < text.size() && !IsSpace(text[at]) && text[at] != '=' && text[at] != '>' &&
                   text[at] != '<' && text[at] != '/') {
                ++at;
            }
            std::string key(text.substr(keyStart, at - keyStart));
            for (char& c : key) {
                c = Lower(c);
            }
            while (at < text.size() && IsSpace(text[at])) {
                ++at;
            }
            // Stays empty for an attribute without '='. A bare "value" still counts as given, so a
            // later one in the same tag is ignored.
            std::string_view raw;
            if (at < text.size() && text[at] == '=') {
                ++at;
                while (at < text.size() && IsSpace(text[at])) {
                    ++at;
                }
                // Inside quotes, '>', '<' and '/' belong to the value; only the same kind of quote
                // ends it.
                if (at < text.size() && (text[at] == '\'' || text[at] == '"')) {
                    const char quote = text[at];
                    const std::size_t close = text.find(quote, at + 1);
                    // Without a closing quote the rest of the text is given up, but a name already
                    // read from this tag is still stored below.
                    if (close == std::string_view::npos) {
                        at = text.size();
                        break;
                    }
                    raw = text.substr(at + 1, close - at - 1);
                    at = close + 1;
                } else {
                    const std::size_t valueStart = at;
                    // A '/' ends an unquoted value only right before '>': value=a/b/> gives "a/b".
                    while (at < text.size() && !IsSpace(text[at]) && text[at] != '>' &&
                           text[at] != '<' &&
                           !(text[at] == '/' && at + 1 < text.size() && text[at + 1] == '>')) {
                        ++at;
                    }
                    raw = text.substr(valueStart, at - valueStart);
                }
            } else if (key.empty()) {
                ++at; // a stray character
                continue;
            }
            if (key == "name" && !hasName) {
                name = Decode(raw);
                hasName = true;
            } else if (key == "value" && !hasValue) {
                value = Decode(raw);
                hasValue = true;
            }
        }
        // The first tag with a given name wins, and one without a name is dropped. A missing value
        // is stored as empty.
        if (hasName && !name.empty() && !m_inputs.Contains(name)) {
            m_inputs.Insert(name, KORUnicodeString(std::move(value)));
        }
    }
    // Picked after the loop, so the tag's place in the text doesn't matter.
    m_receipt = m_inputs.Find(KORUnicodeString(ReceiptName)).Trim();
}

// Looks up Md5Prefix followed by storedName. Lower case lets the result be compared directly with
// other lower-case hex; empty means no such input, or one with a blank value.
KORUnicodeString TAVPLMCSAFCSReceipt::GetMd5(const KORUnicodeString& storedName) const {
    const KORUnicodeString* found =
        m_inputs.Lookup(KORUnicodeString(std::string(Md5Prefix)) + storedName);
    return found ? found->Trim().ToLower() : KORUnicodeString();
}
