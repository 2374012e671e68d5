/*
 * Builds the archive in memory in one pass: each entry's local header and data go to out while its
 * directory record gathers in central, which is appended at the end with the end record. Nothing
 * is checked, so names, flags, modes and declared sizes reach the file as given.
 */
#include "RawZip.h"

#include <fstream>

namespace {

void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

// Low half first, so 0x04034b50 comes out as the bytes P, K, 3, 4.
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

} // namespace

std::uint32_t RawZip::Crc32(const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u minus the low bit is all ones or zero, so the polynomial is applied only when
            // that bit is set.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string RawZip::Bytes() const {
    std::string out;
    std::string central;
    for (const Entry& entry : m_entries) {
        // Taken before the header is appended, since the directory must point at its first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = Crc32(entry.data);
        // A declared size replaces both sizes in both headers, while the data is still written in
        // full.
        const std::uint32_t size = static_cast<std::uint32_t>(
            entry.declaredSize >= 0 ? entry.declaredSize
                                    : static_cast<std::int64_t>(entry.data.size()));
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, entry.flags);
        Put16(out, 0); // stored
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, crc);
        Put32(out, size);
        Put32(out, size);
        Put16(out, static_cast<std::uint32_t>(entry.name.size()));
        Put16(out, 0);
        out += entry.name;
        out += entry.data;

        Put32(central, 0x02014b50);
        Put16(central, (3u << 8) | 20u); // made on Unix
        Put16(central, 20);
        Put16(central, entry.flags);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0x21);
        Put32(central, crc);
        Put32(central, size);
        Put32(central, size);
        Put16(central, static_cast<std::uint32_t>(entry.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, entry.unixMode << 16);
        Put32(central, offset);
        central += entry.name;
    }
    const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(m_entries.size()));
    Put16(out, static_cast<std::uint32_t>(m_entries.size()));
    Put32(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

void RawZip::Write(const std::string& path) const {
    // Binary mode keeps newline bytes in the data from being translated.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << Bytes();
}
