// A folder of CAD files for a benchmark, part0.prt .. part<count-1>.prt of one size with
// random contents (the same for the same seed), and the requests that name them: a check-in,
// a check-out and a generic download of the objects cadidPrefix0 .. cadidPrefix<count-1>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class BenchCadFolder {
public:
    BenchCadFolder(std::filesystem::path folder, int count, std::size_t fileBytes);

    // Creates the folder and its files; false when one cannot be written.
    bool Write(std::uint64_t seed) const;

    const std::filesystem::path& Folder() const { return m_folder; }
    int Count() const { return m_count; }
    std::size_t FileBytes() const { return m_fileBytes; }
    static std::string Name(int i) { return "part" + std::to_string(i) + ".prt"; }

    // Each request is written to `file`; false when it cannot be.
    bool WriteCheckinRequest(const std::filesystem::path& file,
                             const std::string& cadidPrefix) const;
    // Into workingDirectory, without a warning for files that are there.
    bool WriteCheckoutRequest(const std::filesystem::path& file, const std::string& cadidPrefix,
                              const std::filesystem::path& workingDirectory) const;
    // The same objects named by cadid and type only: the file facts come from the server.
    bool WriteGenericDownloadRequest(const std::filesystem::path& file,
                                     const std::string& cadidPrefix,
                                     const std::filesystem::path& workingDirectory) const;

    // True when a sample of the files (every 997th) is in `folder` with its size.
    bool IsCopiedTo(const std::filesystem::path& folder) const;

private:
    std::filesystem::path m_folder;
    int m_count;
    std::size_t m_fileBytes;
};
