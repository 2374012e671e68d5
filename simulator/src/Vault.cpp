#include "Vault.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

Vault::Vault(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

std::filesystem::path Vault::path(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        throw std::invalid_argument("bad vault file name");
    }
    return folder_ / name;
}

void Vault::write(const std::string& name, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    const auto target = path(name);
    auto temp = target;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write vault file " + name);
        }
    }
    std::filesystem::rename(temp, target);
}

std::vector<Vault::Entry> Vault::list() const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    for (const auto& item : std::filesystem::directory_iterator(folder_)) {
        if (item.is_regular_file()) {
            out.push_back({item.path().filename().string(), item.file_size()});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

void Vault::clear() {
    std::lock_guard lock(mutex_);
    for (const auto& item : std::filesystem::directory_iterator(folder_)) {
        std::filesystem::remove_all(item.path());
    }
}
