/*
 * Turns bytes fed in pieces into MD5 hex text through one reused OpenSSL context, with m_started
 * enforcing the order of calls: Begin sets it, and Update and Finish return E_UNEXPECTED without
 * it.
 */
#include "hash/TAVPLMCSAMD5Digest.h"

#include <openssl/evp.h>

TAVPLMCSAMD5Digest::TAVPLMCSAMD5Digest() : m_context(EVP_MD_CTX_new()) {}

TAVPLMCSAMD5Digest::~TAVPLMCSAMD5Digest() {
    EVP_MD_CTX_free(m_context);
}

HRESULT TAVPLMCSAMD5Digest::Begin() {
    m_started = false;
    if (m_context == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (EVP_DigestInit_ex(m_context, EVP_md5(), nullptr) != 1) {
        return E_FAIL;
    }
    m_started = true;
    return S_OK;
}

HRESULT TAVPLMCSAMD5Digest::Update(const void* data, std::size_t length) {
    if (!m_started) {
        return E_UNEXPECTED;
    }
    if (length == 0) {
        return S_OK;
    }
    if (EVP_DigestUpdate(m_context, data, length) != 1) {
        // After a failed update the context no longer matches the data, so Finish must refuse
        // until the next Begin.
        m_started = false;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TAVPLMCSAMD5Digest::Finish(KORUnicodeString& hex) {
    if (!m_started) {
        return E_UNEXPECTED;
    }
    // Cleared before finalizing, so success and failure alike require a new Begin.
    m_started = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context, digest, &length) != 1) {
        return E_FAIL;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(length) * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0x4F gives digits[4] and digits[15], hence "4f".
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    hex = KORUnicodeString(std::move(text));
    return S_OK;
}
