#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// The folder holding the file contents of the objects, one file per stored name.
class Vault {
public:
    struct Entry {
        std::string name;
        std::uintmax_t size = 0;
    };

    explicit Vault(std::filesystem::path folder);

    void write(const std::string& name, const std::string& bytes);
    std::vector<Entry> list() const;
    void clear();
    std::filesystem::path path(const std::string& name) const;

private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
};
