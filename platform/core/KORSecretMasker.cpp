#include "KORSecretMasker.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>

namespace {

constexpr std::string_view kSensitiveWords[] = {
    "password", "passwd", "cookie", "plmsession", "castgc",        "ticket", "receipt",
    "csrf",     "token",  "reauth", "transient",  "authorization", "secret", "jsessionid",
};

constexpr std::size_t kMaxSecrets = 512;

struct SecretStore {
    std::mutex lock;
    std::deque<std::string> values;
};

SecretStore& Secrets() {
    static SecretStore* store = new SecretStore();
    return *store;
}

bool IsKeyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Masks the value that follows a sensitive key ending at keyEnd. Returns the position after it.
std::size_t MaskValueAfter(std::string& text, std::size_t keyStart, std::size_t keyEnd) {
    std::size_t pos = keyEnd;
    const bool xmlTag =
        keyStart > 0 && text[keyStart - 1] == '<' && pos < text.size() && text[pos] == '>';
    if (xmlTag) {
        const std::size_t valueStart = pos + 1;
        const std::size_t valueEnd = text.find("</", valueStart);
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
    if (pos >= text.size() || (text[pos] != '=' && text[pos] != ':')) {
        return keyEnd;
    }
    const char separator = text[pos++];
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    if (pos >= text.size()) {
        return pos;
    }
    std::size_t valueStart = pos;
    std::size_t valueEnd = pos;
    if (text[pos] == '"' || text[pos] == '\'') {
        const char quote = text[pos];
        valueStart = pos + 1;
        valueEnd = text.find(quote, valueStart);
        if (valueEnd == std::string::npos) {
            valueEnd = text.size();
        }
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
        if (IsSensitiveKey(std::string_view(text).substr(keyStart, pos - keyStart))) {
            pos = MaskValueAfter(text, keyStart, pos);
        }
    }
}

void KORSecretMasker::AddSecret(std::string_view value) {
    if (value.size() < 4) {
        return;
    }
    SecretStore& store = Secrets();
    std::lock_guard guard(store.lock);
    if (std::find(store.values.begin(), store.values.end(), value) != store.values.end()) {
        return;
    }
    store.values.emplace_back(value);
    if (store.values.size() > kMaxSecrets) {
        store.values.pop_front();
    }
}

void KORSecretMasker::ForgetSecrets() {
    SecretStore& store = Secrets();
    std::lock_guard guard(store.lock);
    store.values.clear();
}
