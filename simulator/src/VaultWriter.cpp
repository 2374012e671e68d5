#include "VaultWriter.h"

#include <stdexcept>
#include <system_error>

VaultWriter::VaultWriter(std::filesystem::path target)
    : target_(std::move(target)), temp_(target_) {
    temp_ += ".part";
    out_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out_) {
        throw std::runtime_error("cannot create vault file " + temp_.filename().string());
    }
}

VaultWriter::~VaultWriter() {
    if (!finished_) {
        out_.close();
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
    }
}

void VaultWriter::write(std::string_view data) {
    if (finished_) {
        throw std::logic_error("vault file already finished");
    }
    out_.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out_) {
        throw std::runtime_error("cannot write vault file " + temp_.filename().string());
    }
    md5_.update(data);
    size_ += data.size();
}

std::string VaultWriter::finish() {
    out_.close();
    if (!out_) {
        throw std::runtime_error("cannot close vault file " + temp_.filename().string());
    }
    std::filesystem::rename(temp_, target_);
    finished_ = true;
    return md5_.finish();
}
