// Proof that a listener holds the token of the port file, without the token leaving the
// client: the client sends a fresh random nonce, the serve answers HMAC-SHA256(token,
// "plmcsa-connector serve proof " + nonce) in hex. Only after a proof that matches does the
// client send the token or a request.
#pragma once

#include <string>

class ConnectorTokenProof {
public:
    // 32 random bytes in hex (64 digits); empty when no randomness is available.
    static std::string NewNonce();
    // The proof for a nonce; empty for a nonce that is not 64 hex digits.
    static std::string Answer(const std::string& token, const std::string& nonce);
    // Compares in constant time.
    static bool Matches(const std::string& token, const std::string& nonce,
                        const std::string& offered);
    static bool SameText(const std::string& a, const std::string& b);
};
