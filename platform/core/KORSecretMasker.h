// Masks credentials in text bound for the trace: the values of keys that name a password,
// cookie, ticket, receipt, token or re-authentication URL (key=value, key="value",
// "key":"value", Key: value and <key>value</key>), and every value registered as a secret.
#pragma once

#include <string>
#include <string_view>

class KORSecretMasker {
public:
    static constexpr std::string_view Mask = "***";

    // Rewrites text in place.
    static void Apply(std::string& text);
    // Registers an exact secret value (a password, cookie value, ticket); values shorter than
    // four characters are ignored, since masking them would garble ordinary text.
    static void AddSecret(std::string_view value);
    static void ForgetSecrets();
    // True when the key names a credential.
    static bool IsSensitiveKey(std::string_view key);
};
