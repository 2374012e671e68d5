/*
 * Computes MD5 digests of data that arrives in pieces of any size. Update cuts the input into
 * 64-byte blocks, Block mixes each into the four words of m_state, and FinishHex pads the rest,
 * prints the state and resets the object. m_length counts all bytes fed so far, and its remainder
 * by 64 is also the fill level of m_buffer, so the two must change together.
 */
#include "support/TestMd5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One shift for each step of Block: a row is a round of 16 steps and repeats its four amounts.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must lie between 1 and 31, as a shift by 32 is undefined; the values of kShift do.
// RotateLeft(0x80000001, 1) gives 0x00000003.
std::uint32_t RotateLeft(std::uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}

struct FileCloser {
    // unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

TestMd5::TestMd5() {
    Reset();
}

void TestMd5::Reset() {
    m_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // A length of 0 also marks m_buffer as empty, so its old bytes need no clearing.
    m_length = 0;
}

void TestMd5::Block(const unsigned char* block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // Put together byte by byte, lowest first, so the result depends on neither the machine's
        // byte order nor the block's alignment: 01 02 03 04 becomes 0x04030201.
        m[i] = static_cast<std::uint32_t>(block[i * 4]) |
               (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        int g = 0;
        // Each round of 16 steps has its own mixing function and visits all 16 words in its own
        // order: the second begins with words 1 and 6 (81 % 16, 86 % 16), the third with 5, the
        // fourth with 0.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The order matters: c must take b before b changes, and the new b still needs the old a,
        // which is replaced last.
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
        a = next;
    }
    // The block's result is added to the state, not put in its place, so earlier blocks keep their
    // effect. The sums wrap at 32 bits, as MD5 requires.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void TestMd5::Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Taken before m_length grows. With 60 bytes waiting and 10 new ones, 4 complete the block and
    // the other 6 go to the front of the buffer.
    std::size_t used = static_cast<std::size_t>(m_length % 64);
    m_length += size;
    if (used != 0) {
        const std::size_t take = std::min(size, 64 - used);
        std::memcpy(m_buffer.data() + used, bytes, take);
        bytes += take;
        size -= take;
        used += take;
        if (used < 64) {
            return;
        }
        Block(m_buffer.data());
    }
    // Whole blocks are hashed straight from the caller's memory, without a detour through the
    // buffer.
    while (size >= 64) {
        Block(bytes);
        bytes += 64;
        size -= 64;
    }
    if (size != 0) {
        std::memcpy(m_buffer.data(), bytes, size);
    }
}

std::string TestMd5::FinishHex() {
    // Must be read before the padding, because Update counts the padding bytes in m_length too.
    const std::uint64_t bits = m_length * 8;
    const unsigned char pad = 0x80;
    Update(&pad, 1);
    const unsigned char zero = 0;
    // Stops 8 bytes short of a block, where the length goes. "abc" takes the 0x80 byte, 52 zeros
    // and the length, 64 bytes in all; a message of 56 bytes has no room left and runs into a
    // second block.
    while (m_length % 64 != 56) {
        Update(&zero, 1);
    }
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    Update(length, 8);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (std::uint32_t word : m_state) {
        // Lowest byte first, as the words were read: 0x67452301 prints as "01234567".
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<unsigned char>(word >> (8 * i));
            hex.push_back(digits[byte >> 4]);
            hex.push_back(digits[byte & 0x0f]);
        }
    }
    Reset();
    return hex;
}

std::string TestMd5::OfText(std::string_view data) {
    TestMd5 md5;
    md5.Update(data);
    return md5.FinishHex();
}

std::string TestMd5::OfFile(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // An empty string means the file could not be opened or read; an empty file still gives 32
        // digits.
        return {};
    }
    TestMd5 md5;
    std::vector<unsigned char> buffer(256 * 1024);
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (got > 0) {
            md5.Update(buffer.data(), got);
        }
        // fread falls short only at the end of the file or on an error, and ferror tells which. A
        // file that fills the buffer exactly takes one more read, of 0 bytes.
        if (got < buffer.size()) {
            if (std::ferror(file.get())) {
                return {};
            }
            break;
        }
    }
    return md5.FinishHex();
}
