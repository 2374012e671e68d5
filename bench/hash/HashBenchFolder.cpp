/*
 * Fills a fresh temporary folder with files of pseudo-random bytes and removes it again on
 * destruction. Creation generates one block in memory per file, writes it out in full and only
 * then adds the file to the list and the total. A failure part way returns false and leaves the
 * finished files listed; the destructor still clears the folder.
 */
#include "HashBenchFolder.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// splitmix64: fast, and good enough to keep the content incompressible and distinct per file.
std::uint64_t NextRandom(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool WriteAll(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        // A write may take fewer bytes than offered, so the loop goes on from where it stopped. An
        // interrupted call is simply repeated.
        const ssize_t put = ::write(fd, data, length);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += put;
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

HashBenchFolder::~HashBenchFolder() {
    // The path is empty until the folder exists, so an object whose creation failed early removes
    // nothing.
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

bool HashBenchFolder::Create(std::size_t count, std::size_t fileSize) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "plmcsa-bench-hash-XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot create a temporary folder: %s\n", std::strerror(errno));
        return false;
    }
    m_path = pattern;
    // The extra 8 bytes take the last word when the size is no multiple of 8: for 10 bytes, words
    // go to 0 and 8 and end at 16, within the 18 allocated.
    std::vector<unsigned char> block(fileSize + sizeof(std::uint64_t));
    // A fixed seed gives the same files on every run. The state carries on from file to file, so
    // their contents differ.
    std::uint64_t state = 0x5EED;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t at = 0; at < fileSize; at += sizeof(std::uint64_t)) {
            const std::uint64_t word = NextRandom(state);
            std::memcpy(block.data() + at, &word, sizeof(word));
        }
        char name[32];
        std::snprintf(name, sizeof(name), "/part%05zu.prt", i);
        std::string file = m_path + name;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::fprintf(stderr, "cannot create %s: %s\n", file.c_str(), std::strerror(errno));
            return false;
        }
        const bool written = WriteAll(fd, block.data(), fileSize);
        ::close(fd);
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return false;
        }
        m_files.push_back(std::move(file));
        m_total += fileSize;
    }
    return true;
}
