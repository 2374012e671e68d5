// An incremental MD5 digest over OpenSSL's EVP interface. The context is allocated once and
// reused: Begin starts a new digest, Update feeds bytes, Finish yields the lower-case hex text.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <cstddef>

struct evp_md_ctx_st;

class TAVPLMCSAMD5Digest {
public:
    TAVPLMCSAMD5Digest();
    ~TAVPLMCSAMD5Digest();
    TAVPLMCSAMD5Digest(const TAVPLMCSAMD5Digest&) = delete;
    TAVPLMCSAMD5Digest& operator=(const TAVPLMCSAMD5Digest&) = delete;

    // False when the context could not be allocated; every other call then fails.
    bool IsValid() const { return m_context != nullptr; }

    HRESULT Begin();
    HRESULT Update(const void* data, std::size_t length);
    // 32 lower-case hexadecimal digits. The digest must be begun again before the next use.
    HRESULT Finish(KORUnicodeString& hex);

private:
    evp_md_ctx_st* m_context = nullptr;
    bool m_started = false;
};
