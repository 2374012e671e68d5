#pragma once

#include <cstdint>
#include <string>

// A file that arrived at the FCS upload and now waits in the vault for its commit.
struct UploadedFile {
    std::string storedName;
    std::string vaultFile;
    std::int64_t size = 0;
    std::string md5;
};
