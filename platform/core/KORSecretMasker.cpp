/*
 * Masks text in two passes. Apply first replaces every registered secret wherever it occurs, then
 * scans for runs of key characters and, when a run contains a sensitive word, masks the value that
 * belongs to it. MaskFormField gets the first try at such a key and MaskValueAfter handles the
 * other notations; each gives the position where the scan goes on. The registered values are
 * shared by the whole process under one mutex, which only the first pass needs.
 */
#include "core/KORSecretMasker.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>

namespace {

// Compared as substrings of the lowercased key, so entries must be lower case. "X-Auth-Token"
// matches through "token".
constexpr std::string_view kSensitiveWords[] = {
    "password", "passwd", "cookie", "plmsession", "castgc",        "ticket", "receipt",
    "csrf",     "token",  "reauth", "transient",  "authorization", "secret", "jsessionid",
};

// Bounds both the memory and the work of Apply, which searches the text once for each stored
// value.
constexpr std::size_t kMaxSecrets = 512;

struct SecretStore {
    std::mutex lock;
    std::deque<std::string> values;
};

SecretStore& Secrets() {
    // Not deleted, so text can still be masked while static objects are being destroyed.
    static SecretStore* store = new SecretStore();
    return *store;
}

bool IsKeyChar(char c) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes from 0x80 up.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The position of the quote that ends a quoted value; a quote after a backslash does not.
std::size_t ClosingQuote(const std::string& text, std::size_t from, char quote) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i;
        }
    }
    // Without a closing quote the value runs to the end of the text, so a value that was cut off
    // is masked as well.
    return text.size();
}

// A form field that names a credential, as in <input name='__fcs__jobReceipt' value='...'/>:
// the key is the quoted value of "name"; the credential is the "value" attribute of the same
// element. Returns true when it masked one.
bool MaskFormField(std::string& text, std::size_t keyStart, std::size_t& resume) {
    // Six characters must precede the key: the five of "name=" and the quote. In "name='token'"
    // the key starts at exactly 6.
    if (keyStart < 6 || (text[keyStart - 1] != '\'' && text[keyStart - 1] != '"')) {
        return false;
    }
    const std::size_t nameAt = keyStart - 1;
    if (text.compare(nameAt - 5, 5, "name=") != 0) {
        return false;
    }
    // The search for the value covers the whole element from its '<', because the value attribute
    // may stand before the name.
    const std::size_t tagStart = text.rfind('<', nameAt);
    const std::size_t tagEnd = text.find('>', nameAt);
    if (tagStart == std::string::npos || tagEnd == std::string::npos) {
        return false;
    }
    for (std::size_t at = text.find("value=", tagStart); at != std::string::npos && at < tagEnd;
         at = text.find("value=", at + 1)) {
        const std::size_t quoteAt = at + 6;
        // Passes over an unquoted "value=" and tries the next one inside the same tag.
        if (quoteAt >= text.size() || (text[quoteAt] != '\'' && text[quoteAt] != '"')) {
            continue;
        }
        const std::size_t valueStart = quoteAt + 1;
        const std::size_t valueEnd = ClosingQuote(text, valueStart, text[quoteAt]);
        text.replace(valueStart, valueEnd - valueStart, KORSecretMasker::Mask);
        resume = std::max(resume, valueStart + KORSecretMasker::Mask.size());
        return true;
    }
    return false;
}

// Masks the value that follows a sensitive key ending at keyEnd. Returns the position after it.
std::size_t MaskValueAfter(std::string& text, std::size_t keyStart, std::size_t keyEnd) {
    std::size_t pos = keyEnd;
    // Only a bare tag counts, with '<' right before the key and '>' right after it. A closing tag
    // such as </token> has '/' before the key and is not taken for an opening one.
    const bool xmlTag =
        keyStart > 0 && text[keyStart - 1] == '<' && pos < text.size() && text[pos] == '>';
    if (xmlTag) {
        const std::size_t valueStart = pos + 1;
        const std::size_t valueEnd = text.find("</", valueStart);
        // An element that is not closed is masked to the end of the text.
        const std::size_t end = valueEnd == std::string::npos ? text.size() : valueEnd;
        if (end > valueStart) {
            text.replace(valueStart, end - valueStart, KORSecretMasker::Mask);
        }
        return valueStart + KORSecretMasker::Mask.size();
    }
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
        ++pos; // closing quote of a quoted key
    }
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    // No separator follows, so the word is ordinary prose. Returning keyEnd lets the scan go on
    // right behind it with nothing changed.
    if (pos >= text.size() || (text[pos] != '=' && text[pos] != ':')) {
        return keyEnd;
    }
    if (text.compare(pos, 2, "::") == 0) {
        return pos + 2; // "Class::Operation" of a trace step, not a key and its value
    }
    const char separator = text[pos++];
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    if (pos >= text.size()) {
        return pos;
    }
    // The notation decides where the value ends: at the matching quote, at the end of a CDATA
    // section, at the line end after a colon, or at a delimiter after '='. An unquoted value after
    // a colon takes the whole line, so "Cookie: a=1; b=2" becomes "Cookie: ***".
    std::size_t valueStart = pos;
    std::size_t valueEnd = pos;
    if (text[pos] == '"' || text[pos] == '\'') {
        const char quote = text[pos];
        valueStart = pos + 1;
        valueEnd = ClosingQuote(text, valueStart, quote);
    } else if (text.compare(pos, 9, "<![CDATA[") == 0) {
        valueStart = pos + 9;
        valueEnd = text.find("]]>", valueStart);
        if (valueEnd == std::string::npos) {
            valueEnd = text.size();
        }
    } else if (separator == ':') {
        // A header: the value runs to the end of the line.
        valueEnd = text.find_first_of("\r\n", pos);
        if (valueEnd == std::string::npos) {
            valueEnd = text.size();
        }
    } else {
        // Stops at the first delimiter so that neighbouring fields stay readable: "token=abc&x=1"
        // becomes "token=***&x=1".
        valueEnd = text.find_first_of(" \t\r\n&;,\"'<>()[]{}", pos);
        if (valueEnd == std::string::npos) {
            valueEnd = text.size();
        }
    }
    if (valueEnd > valueStart) {
        text.replace(valueStart, valueEnd - valueStart, KORSecretMasker::Mask);
    }
    return valueStart + KORSecretMasker::Mask.size();
}

} // namespace

bool KORSecretMasker::IsSensitiveKey(std::string_view key) {
    const std::string lower = Lower(key);
    for (const auto word : kSensitiveWords) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void KORSecretMasker::Apply(std::string& text) {
    {
        SecretStore& store = Secrets();
        std::lock_guard guard(store.lock);
        for (const auto& secret : store.values) {
            // Each search resumes behind the inserted mask, so replaced text is not searched again
            // for the same secret.
            for (auto hit = text.find(secret); hit != std::string::npos;
                 hit = text.find(secret, hit + Mask.size())) {
                text.replace(hit, secret.size(), Mask);
            }
        }
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!IsKeyChar(text[pos])) {
            ++pos;
            continue;
        }
        const std::size_t keyStart = pos;
        while (pos < text.size() && IsKeyChar(text[pos])) {
            ++pos;
        }
        // "Class::Operation" names an operation, not a key.
        const bool operationName = keyStart >= 2 && text.compare(keyStart - 2, 2, "::") == 0;
        if (!operationName &&
            IsSensitiveKey(std::string_view(text).substr(keyStart, pos - keyStart))) {
            // MaskFormField moves this past the mask it wrote, so the scan does not start again
            // inside the masked value.
            std::size_t resume = pos;
            if (MaskFormField(text, keyStart, resume)) {
                pos = resume;
            } else {
                pos = MaskValueAfter(text, keyStart, pos);
            }
        }
    }
}

void KORSecretMasker::AddSecret(std::string_view value) {
    if (value.size() < 4) {
        return;
    }
    SecretStore& store = Secrets();
    std::lock_guard guard(store.lock);
    // A value registered again keeps its old place in the queue, so its age counts from the first
    // registration.
    if (std::find(store.values.begin(), store.values.end(), value) != store.values.end()) {
        return;
    }
    store.values.emplace_back(value);
    // The 513th value pushes out the oldest, which from then on is masked only where a sensitive
    // key precedes it.
    if (store.values.size() > kMaxSecrets) {
        store.values.pop_front();
    }
}

// Drops the exact values only; masking by key goes on working.
void KORSecretMasker::ForgetSecrets() {
    SecretStore& store = Secrets();
    std::lock_guard guard(store.lock);
    store.values.clear();
}
