#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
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
    // Throws std::invalid_argument for a name that is empty or holds a separator or "..".
    std::filesystem::path path(const std::string& name) const;
    static bool validName(const std::string& name);
    bool exists(const std::string& name) const;
    void rename(const std::string& from, const std::string& to);
    void remove(const std::string& name);
    // Size and MD5 hex of a stored file, read in pieces; nullopt when it is missing.
    std::optional<std::pair<std::uintmax_t, std::string>> digest(const std::string& name) const;

private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
};
