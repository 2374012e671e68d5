// Writes zip archives byte by byte (stored entries), so tests can build archives that no
// well-behaved writer would: names with "..", duplicate entries, links, special files,
// encrypted flags, sizes that do not fit the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RawZip {
public:
    struct Entry {
        std::string name;
        std::string data;
        // Unix mode in the upper 16 bits of the external attributes (0: none).
        std::uint32_t unixMode = 0100644;
        std::uint16_t flags = 0;
        // Overrides of the sizes written in the headers (-1: the data's size).
        std::int64_t declaredSize = -1;
    };

    RawZip& Add(const std::string& name, const std::string& data) {
        m_entries.push_back({name, data});
        return *this;
    }
    RawZip& Add(const Entry& entry) {
        m_entries.push_back(entry);
        return *this;
    }
    // The archive's bytes.
    std::string Bytes() const;
    // Writes the archive to path.
    void Write(const std::string& path) const;

    static std::uint32_t Crc32(const std::string& data);

private:
    std::vector<Entry> m_entries;
};
