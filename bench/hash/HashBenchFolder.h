// A temporary folder filled with files of random bytes for the hashing benchmark; the folder
// and everything in it are removed when the object goes away.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class HashBenchFolder {
public:
    HashBenchFolder() = default;
    ~HashBenchFolder();
    HashBenchFolder(const HashBenchFolder&) = delete;
    HashBenchFolder& operator=(const HashBenchFolder&) = delete;

    // Creates count files of fileSize bytes each; false (with a message on stderr) on failure.
    bool Create(std::size_t count, std::size_t fileSize);

    const std::string& Path() const { return m_path; }
    const std::vector<std::string>& Files() const { return m_files; }
    std::size_t TotalBytes() const { return m_total; }

private:
    std::string m_path;
    std::vector<std::string> m_files;
    std::size_t m_total = 0;
};
