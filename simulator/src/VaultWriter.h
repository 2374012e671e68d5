#pragma once

#include "Md5Stream.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Streams one file into the vault: the bytes go to the file while they arrive, with size and
// MD5 kept on the way; finish() closes it. A writer that is not finished removes its partial
// file. The name is the upload's own (nothing refers to it before it is finished), so it is
// written in place: a temporary name and a rename doubled the directory operations, which
// parallel uploads into one vault folder wait on each other for. The pieces of an upload arrive a
// few KiB at a time; they are gathered up to kBufferBytes and written with one call (a stream
// writes every piece of a KiB or more on its own, a system call per piece).
class VaultWriter {
public:
    VaultWriter(std::filesystem::path target);
    ~VaultWriter();
    VaultWriter(const VaultWriter&) = delete;
    VaultWriter& operator=(const VaultWriter&) = delete;

    void write(std::string_view data);
    // Closes the file; returns the MD5 hex of everything written.
    std::string finish();
    std::uintmax_t size() const { return size_; }

    static constexpr std::size_t kBufferBytes = 256 * 1024;

private:
    void flush();

    std::filesystem::path target_;
    std::ofstream out_;
    Md5Stream md5_;
    std::string buffer_; // grows with the file, up to kBufferBytes
    std::uintmax_t size_ = 0;
    bool finished_ = false;
};
