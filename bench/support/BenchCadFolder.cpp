/*
 * Fills a folder with numbered files of pseudo-random bytes and builds the request documents that
 * name them. Write has to run before the files are used, while the request builders only assemble
 * text and never look at the disk. Files and requests agree because both count from 0 to m_count -
 * 1 and take the file name from Name. IsCopiedTo later compares sizes in another folder against
 * the same numbering.
 */
#include "support/BenchCadFolder.h"

#include <fstream>
#include <random>
#include <vector>

namespace {

// Closing before the test flushes the buffer, so a write that fails only at the flush still gives
// false.
bool WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace

BenchCadFolder::BenchCadFolder(std::filesystem::path folder, int count, std::size_t fileBytes)
    : m_folder(std::move(folder)), m_count(count), m_fileBytes(fileBytes) {}

// An error from create_directories is not looked at here, because opening the first file in a
// folder that does not exist fails and returns false. One generator runs through all files, so a
// file's bytes depend on the seed and on the files before it.
bool BenchCadFolder::Write(std::uint64_t seed) const {
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    std::mt19937_64 random(seed);
    // Rounds up to whole 64-bit words: 10 bytes need (10 + 7) / 8 = 2 words, of which the write
    // below takes only the first 10 bytes.
    std::vector<std::uint64_t> block((m_fileBytes + 7) / 8);
    for (int i = 0; i < m_count; ++i) {
        for (auto& word : block) {
            word = random();
        }
        std::ofstream out(m_folder / Name(i), std::ios::binary);
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(m_fileBytes));
        out.close();
        if (!out) {
            return false;
        }
    }
    return true;
}

bool BenchCadFolder::WriteCheckinRequest(const std::filesystem::path& file,
                                         const std::string& cadidPrefix) const {
    std::string text = "<request cname=\"checkinEx\" version=\"9.0\"><cadobjectlist>";
    const std::string dirname = m_folder.string();
    for (int i = 0; i < m_count; ++i) {
        text += "<cadobject cadid=\"" + cadidPrefix + std::to_string(i) +
                "\" selected=\"true\" type=\"Part\" bustype=\"Part\" filename=\"" + Name(i) +
                "\" dirname=\"" + dirname + "\" cadorigin=\"KESTREL\"/>";
    }
    text += "</cadobjectlist></request>";
    return WriteText(file, text);
}

bool BenchCadFolder::WriteCheckoutRequest(const std::filesystem::path& file,
                                          const std::string& cadidPrefix,
                                          const std::filesystem::path& workingDirectory) const {
    std::string text = "<request cname=\"checkoutEx\" cse=\"KESTREL\" workingdirectory=\"" +
                       workingDirectory.string() +
                       "\" warnonfileoverwrite=\"FALSE\"><cadobjectlist>";
    for (int i = 0; i < m_count; ++i) {
        text += "<cadobject cadid=\"" + cadidPrefix + std::to_string(i) + "\"/>";
    }
    text += "</cadobjectlist></request>";
    return WriteText(file, text);
}

bool BenchCadFolder::WriteGenericDownloadRequest(
    const std::filesystem::path& file, const std::string& cadidPrefix,
    const std::filesystem::path& workingDirectory) const {
    std::string text = "<request cname=\"checkoutEx\" mode=\"genericdownload\" cse=\"KESTREL\" "
                       "workingdirectory=\"" +
                       workingDirectory.string() +
                       "\" warnonfileoverwrite=\"FALSE\"><cadobjectlist>";
    for (int i = 0; i < m_count; ++i) {
        text += "<cadobject cadid=\"" + cadidPrefix + std::to_string(i) + "\" type=\"Part\"/>";
    }
    text += "</cadobjectlist></request>";
    return WriteText(file, text);
}

// With 2000 files this looks at numbers 0, 997 and 1994. A file that is not there makes file_size
// return the largest uintmax_t value instead of throwing, which then differs from m_fileBytes. A
// count of 0 gives true.
bool BenchCadFolder::IsCopiedTo(const std::filesystem::path& folder) const {
    for (int i = 0; i < m_count; i += 997) {
        std::error_code ec;
        if (std::filesystem::file_size(folder / Name(i), ec) != m_fileBytes) {
            return false;
        }
    }
    return true;
}
