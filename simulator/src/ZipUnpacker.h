#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

// Reads the entries of a zip file one by one, each in pieces, without unpacking to disc.
class ZipUnpacker {
public:
    // Throws std::runtime_error when the file is not a readable zip.
    explicit ZipUnpacker(const std::filesystem::path& file);
    ~ZipUnpacker();
    ZipUnpacker(const ZipUnpacker&) = delete;
    ZipUnpacker& operator=(const ZipUnpacker&) = delete;

    // Entry names in the archive's order (folders end in '/').
    std::vector<std::string> names() const;
    // Feeds the bytes of entry `index` to `sink`; throws when the entry cannot be read.
    void read(std::size_t index, const std::function<void(std::string_view)>& sink) const;

private:
    zip* archive_ = nullptr;
};
