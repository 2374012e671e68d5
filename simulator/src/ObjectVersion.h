#pragma once

#include <cstdint>
#include <string>

// One committed version of an object.
struct ObjectVersion {
    std::string phid;
    std::string cadid;
    int version = 0;
    std::int64_t size = 0;
    std::string md5;
    std::string vaultFile;
    std::string transaction;
};
