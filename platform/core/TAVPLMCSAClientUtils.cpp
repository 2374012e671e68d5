/*
 * Produces random transaction identifiers, converts text to and from percent-encoding, and works
 * out the path of the service's port file from the environment. Only the identifier generator
 * keeps state between calls.
 */
#include "core/TAVPLMCSAClientUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

KORUnicodeString TAVPLMCSAClientUtils::GenerateTransactionUID() {
    static std::mutex lock;
    static std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    {
        // The engine changes with every draw and is shared by all threads, so both halves are
        // drawn under the lock; formatting needs no lock.
        std::lock_guard guard(lock);
        high = engine();
        low = engine();
    }
    // Two zero-padded groups of 16 digits plus the terminator.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return KORUnicodeString(text);
}

KORUnicodeString TAVPLMCSAClientUtils::EncodeString(const KORUnicodeString& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.Length() * 3);
    for (const char ch : text.str()) {
        // Where char is signed, bytes above 0x7F are negative and would index outside hex; the
        // cast prevents that. The UTF-8 bytes C3 A9 become "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return KORUnicodeString(std::move(out));
}

int TAVPLMCSAClientUtils::HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

KORUnicodeString TAVPLMCSAClientUtils::DecodeString(const KORUnicodeString& text) {
    const std::string& in = text.str();
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied unchanged, while
        // "%41" gives 4 * 16 + 1 = 65, the letter A.
        if (in[i] == '%' && i + 2 < in.size() + 0 && HexDigitValue(in[i + 1]) >= 0 &&
            HexDigitValue(in[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(HexDigitValue(in[i + 1]) * 16 + HexDigitValue(in[i + 2])));
            // Together with the loop's own increment this skips all three characters. Decoded
            // output is not scanned again, so "%2541" becomes "%41".
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return KORUnicodeString(std::move(out));
}

KORUnicodeString TAVPLMCSAClientUtils::GetDOServicePortFilePath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A variable that is set but empty is treated as unset; the same holds for HOME below, where
    // "/tmp" takes its place.
    if (runtime && *runtime) {
        return KORUnicodeString(runtime) + "/plmcsa-doservice.port";
    }
    const char* home = std::getenv("HOME");
    return KORUnicodeString(home && *home ? home : "/tmp") + "/.plmcsa-doservice.port";
}
