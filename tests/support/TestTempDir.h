// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

class TestTempDir {
public:
    TestTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plmcsa-test-XXXXXX");
        // mkdtemp replaces the six X characters in place, so it needs a writable string. When it
        // fails it returns null, m_path stays empty and IsValid() is false.
        if (::mkdtemp(pattern.data())) {
            m_path = pattern;
        }
    }
    ~TestTempDir() {
        std::error_code ec;
        // An empty path means no folder was made. The error_code overload reports a failed removal
        // in ec instead of throwing out of the destructor.
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ec);
        }
    }
    // A copy would remove the folder while the other object still uses it.
    TestTempDir(const TestTempDir&) = delete;
    TestTempDir& operator=(const TestTempDir&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

    // Names of the entries of the folder (or of a sub-folder), sorted.
    std::vector<std::string> List(const std::string& sub = {}) const {
        std::vector<std::string> names;
        std::error_code ec;
        // A folder that cannot be opened sets ec and gives the end iterator, so the result is an
        // empty list.
        for (const auto& entry :
             std::filesystem::directory_iterator(sub.empty() ? m_path : Path(sub), ec)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives entries in no specified order, so callers can only compare a
        // sorted list.
        std::sort(names.begin(), names.end());
        return names;
    }

    static void WriteText(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Permission bits of a file, or -1.
    static int Mode(const std::string& path) {
        struct stat info {};
        // The mask drops the file type and keeps the setuid, setgid and sticky bits: 0100644
        // becomes 0644.
        return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

private:
    std::string m_path;
};
