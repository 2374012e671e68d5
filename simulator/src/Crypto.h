#pragma once

#include <string>
#include <string_view>

// Digests and random tokens on top of OpenSSL.
class Crypto {
public:
    static std::string md5Hex(std::string_view data);
    static std::string sha256Hex(std::string_view data);
    // Hex text of `bytes` random bytes from the OpenSSL generator.
    static std::string randomHex(std::size_t bytes);
};
