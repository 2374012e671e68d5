/*
 * Wraps an OpenSSL digest context: the constructor starts it, update adds bytes in order and
 * finish closes it once. OpenSSL failures surface as runtime_error, use after finish as
 * logic_error.
 */
#include "Md5Stream.h"

#include <openssl/evp.h>

#include <stdexcept>

Md5Stream::Md5Stream() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here;
        // freeing null does nothing.
        EVP_MD_CTX_free(ctx_);
        throw std::runtime_error("cannot start an MD5 digest");
    }
}

Md5Stream::~Md5Stream() {
    EVP_MD_CTX_free(ctx_);
}

void Md5Stream::update(std::string_view data) {
    if (finished_) {
        throw std::logic_error("MD5 digest already finished");
    }
    if (!data.empty() && EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
}

std::string Md5Stream::finish() {
    if (finished_) {
        throw std::logic_error("MD5 digest already finished");
    }
    // Set before the final call, so a failed finish cannot be retried either.
    finished_ = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_, digest, &size) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: 0xa3 becomes "a3".
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0f]);
    }
    return out;
}
