// MD5 digests (RFC 1321) as lower-case hex, of text or of a file: the expected values of every
// test and the digests of the test servers. The product computes its digests with OpenSSL
// (platform/hash); this independent one makes sure both agree. It needs nothing of the
// product, so the simulator's tests use it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class TestMd5 {
public:
    TestMd5();

    void Update(const void* data, std::size_t size);
    void Update(std::string_view data) { Update(data.data(), data.size()); }
    // The digest as 32 lower-case hex digits; the object then starts over.
    std::string FinishHex();

    static std::string OfText(std::string_view data);
    // Empty when the file cannot be opened or read.
    static std::string OfFile(const std::filesystem::path& path);

private:
    void Reset();
    void Block(const unsigned char* block);

    std::array<std::uint32_t, 4> m_state{};
    std::array<unsigned char, 64> m_buffer{};
    std::uint64_t m_length = 0;
};
