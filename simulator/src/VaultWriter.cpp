/*
 * Hashes and counts each piece on arrival, then gathers small ones in a buffer that flush()
 * empties into the file. After finish() succeeds, further calls of write() or finish() throw.
 */
#include "VaultWriter.h"

#include <stdexcept>
#include <system_error>

VaultWriter::VaultWriter(std::filesystem::path target) : target_(std::move(target)) {
    out_.open(target_, std::ios::binary | std::ios::trunc);
    if (!out_) {
        throw std::runtime_error("cannot create vault file " + target_.filename().string());
    }
}

VaultWriter::~VaultWriter() {
    // finished_ is set only after a good close, so a file whose last bytes failed is removed too.
    if (!finished_) {
        out_.close();
        std::error_code ignored;
        std::filesystem::remove(target_, ignored);
    }
}

void VaultWriter::write(std::string_view data) {
    if (finished_) {
        throw std::logic_error("vault file already finished");
    }
    md5_.update(data);
    size_ += data.size();
    // Flushing first keeps the bytes in order. With 200 KiB gathered, a piece of 100 KiB flushes
    // them and is buffered; one of 300 KiB flushes them and goes straight to the file.
    if (buffer_.size() + data.size() > kBufferBytes) {
        flush();
    }
    if (data.size() >= kBufferBytes) {
        out_.write(data.data(), static_cast<std::streamsize>(data.size()));
    } else {
        buffer_.append(data);
    }
    if (!out_) {
        throw std::runtime_error("cannot write vault file " + target_.filename().string());
    }
}

void VaultWriter::flush() {
    if (!buffer_.empty()) {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
}

std::string VaultWriter::finish() {
    if (finished_) {
        throw std::logic_error("vault file already finished");
    }
    flush();
    out_.close();
    if (!out_) {
        throw std::runtime_error("cannot close vault file " + target_.filename().string());
    }
    finished_ = true;
    return md5_.finish();
}
