/*
 * Makes and checks the keyed proof over a nonce. Answer computes the proof, and Matches computes
 * it again from its own token and compares the two with SameText. Failure is told by an empty
 * string throughout, so callers must test for it before using a result.
 */
#include "ConnectorTokenProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

// Uppercase digits are refused too, which fits the lowercase output of Hex: 32 bytes give the 64
// digits wanted here.
bool IsNonce(const std::string& nonce) {
    if (nonce.size() != 64) {
        return false;
    }
    for (const char c : nonce) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ConnectorTokenProof::NewNonce() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return {};
    }
    return Hex(bytes, sizeof bytes);
}

std::string ConnectorTokenProof::Answer(const std::string& token, const std::string& nonce) {
    if (!IsNonce(nonce) || token.empty()) {
        return {};
    }
    const std::string message = "plmcsa-connector serve proof " + nonce;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size)) {
        return {};
    }
    return Hex(mac, size);
}

bool ConnectorTokenProof::Matches(const std::string& token, const std::string& nonce,
                                  const std::string& offered) {
    const std::string expected = Answer(token, nonce);
    // Without the empty test, an empty offer would match whenever Answer fails, for example on an
    // empty token.
    return !expected.empty() && SameText(expected, offered);
}

bool ConnectorTokenProof::SameText(const std::string& a, const std::string& b) {
    // Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both buffers.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
