/*
 * Hashes the salt, a colon and the password with SHA-256; verify repeats this with the stored
 * salt.
 */
#include "PasswordHasher.h"

#include "Crypto.h"

#include <openssl/crypto.h>

PasswordHasher::Hashed PasswordHasher::hash(const std::string& password) {
    Hashed out;
    out.salt = Crypto::randomHex(16);
    out.hash = Crypto::sha256Hex(out.salt + ":" + password);
    return out;
}

bool PasswordHasher::verify(const std::string& password, const std::string& salt,
                            const std::string& hash) {
    const std::string computed = Crypto::sha256Hex(salt + ":" + password);
    // The sizes are compared first because CRYPTO_memcmp reads hash.size() bytes from both
    // buffers.
    return computed.size() == hash.size() &&
           CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}
