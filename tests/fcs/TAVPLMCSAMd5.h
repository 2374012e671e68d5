// MD5 digests (RFC 1321) as lower-case hex, of text or of a file, for the test upload server
// and the expected values of the tests. The product computes its digests with OpenSSL
// (platform/hash); this independent one makes sure both agree.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class TAVPLMCSAMd5 {
public:
    TAVPLMCSAMd5();

    void Update(const void* data, std::size_t size);
    void Update(std::string_view data) { Update(data.data(), data.size()); }
    // The digest as 32 lower-case hex digits; the object then starts over.
    KORUnicodeString FinishHex();

    static KORUnicodeString OfText(std::string_view data);
    // E_FAIL when the file cannot be opened or read.
    static HRESULT OfFile(const KORUnicodeString& path, KORUnicodeString& hex);

private:
    void Reset();
    void Block(const unsigned char* block);

    std::array<std::uint32_t, 4> m_state{};
    std::array<unsigned char, 64> m_buffer{};
    std::uint64_t m_length = 0;
};
