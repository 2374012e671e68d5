/*
 * Keeps files in one flat folder, addressed by bare names that validName() has to accept before
 * they are joined to the folder. The methods that change the folder, and list(), take the mutex;
 * exists() and digest() read without it. A VaultWriter writes to the result of path() directly,
 * outside this mutex.
 */
#include "Vault.h"

#include "Md5Stream.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

Vault::Vault(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

// Refuses ".." anywhere, so "a..b" fails too. A NUL would cut the name short in the system call.
bool Vault::validName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
           name.find("..") == std::string::npos && name != "." &&
           name.find('\0') == std::string::npos;
}

std::filesystem::path Vault::path(const std::string& name) const {
    if (!validName(name)) {
        throw std::invalid_argument("bad vault file name");
    }
    return folder_ / name;
}

bool Vault::exists(const std::string& name) const {
    // No lock: a stat needs none, and parallel downloads and the commit of thousands of files
    // ask for one file after the other.
    std::error_code ec;
    // With the error code a failing stat gives false instead of an exception.
    return validName(name) && std::filesystem::is_regular_file(folder_ / name, ec);
}

void Vault::rename(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    // path() takes no lock, so it can be called while the mutex, which is not recursive, is held.
    std::filesystem::rename(path(from), path(to));
}

// A bad name or a missing file is ignored, so cleanup code can call this without checks.
void Vault::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (validName(name)) {
        std::error_code ignored;
        std::filesystem::remove(path(name), ignored);
    }
}

std::optional<std::pair<std::uintmax_t, std::string>> Vault::digest(const std::string& name) const {
    if (!validName(name)) {
        return std::nullopt;
    }
    std::ifstream in(path(name), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Md5Stream md5;
    std::uintmax_t size = 0;
    std::vector<char> buffer(1 << 16);
    while (in) {
        // The last read comes up short and ends the loop, so gcount() tells the bytes to hash:
        // 100000 bytes arrive as 65536 and 34464.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        md5.update(std::string_view(buffer.data(), got));
        size += got;
    }
    return std::make_pair(size, md5.finish());
}

void Vault::write(const std::string& name, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    const auto target = path(name);
    auto temp = target;
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // swaps in the new content in one step.
    temp += ".part";
    {
        // The block closes the stream, and so empties its buffer, before the rename.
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
    // The directory iterator promises no order.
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
