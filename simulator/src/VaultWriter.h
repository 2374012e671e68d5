#pragma once

#include "Md5Stream.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Streams one file into the vault: the bytes go to "<name>.part" while they arrive, with
// size and MD5 kept on the way; finish() renames it to its name. A writer that is not
// finished removes its partial file. The pieces of an upload arrive a few KiB at a time; they
// are gathered up to kBufferBytes and written with one call (a stream writes every piece of a
// KiB or more on its own, a system call per piece).
class VaultWriter {
public:
    VaultWriter(std::filesystem::path target);
    ~VaultWriter();
    VaultWriter(const VaultWriter&) = delete;
    VaultWriter& operator=(const VaultWriter&) = delete;

    void write(std::string_view data);
    // Closes and renames the file; returns the MD5 hex of everything written.
    std::string finish();
    std::uintmax_t size() const { return size_; }

    static constexpr std::size_t kBufferBytes = 256 * 1024;

private:
    void flush();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::ofstream out_;
    Md5Stream md5_;
    std::string buffer_; // grows with the file, up to kBufferBytes
    std::uintmax_t size_ = 0;
    bool finished_ = false;
};
