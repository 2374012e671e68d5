/*
 * Wraps OpenSSL's digest and random functions and returns their bytes as lowercase hex, two
 * characters per byte. A failure in OpenSSL is thrown as std::runtime_error, so a caller never
 * gets a partial result.
 */
#include "Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace {

std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high half of the byte comes first: 0xa7 gives "a" and then "7".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

std::string digestHex(const EVP_MD* md, std::string_view data) {
    // Large enough for any digest OpenSSL offers; size then tells how many bytes were really
    // written.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) {
        throw std::runtime_error("digest failed");
    }
    return toHex(out, size);
}

} // namespace

std::string Crypto::md5Hex(std::string_view data) {
    return digestHex(EVP_md5(), data);
}

std::string Crypto::sha256Hex(std::string_view data) {
    return digestHex(EVP_sha256(), data);
}

std::string Crypto::randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        throw std::runtime_error("random generator failed");
    }
    return toHex(buffer.data(), buffer.size());
}
