#pragma once

#include <cstdint>
#include <string>

// One server object as the objects table holds it.
struct ObjectRecord {
    std::string phid;
    std::string cadid;
    std::string type;
    std::string name;
    std::string filename;
    std::string revision;
    std::int64_t size = 0;
    std::string md5;
    std::string lockedBy;
    std::string vaultFile;
    std::string cadOrigin;
};
