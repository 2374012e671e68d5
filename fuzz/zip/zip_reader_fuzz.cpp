// Feeds arbitrary bytes to the zip reader as an archive file and extracts it: it must never
// crash, hang or write outside the target folder, and a failed extraction must leave nothing.
#include "zip/KORSysZipFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const fs::path& Work() {
    static const fs::path work = [] {
        fs::path path = fs::temp_directory_path() / ("zip-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return work;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = Work() / "in.zip";
    const fs::path target = Work() / "out";
    std::error_code ec;
    fs::remove_all(target, ec);
    {
        std::FILE* file = std::fopen(archive.c_str(), "wb");
        if (!file) {
            return 0;
        }
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    KORSysZipFile zip;
    zip.SetExtractLimits(16 * 1024 * 1024, 10000);
    std::int64_t count = -1;
    HRESULT hr = zip.OpenZip(archive.string(), KORSysZipFile::ModeRead, 16);
    if (SUCCEEDED(hr)) {
        hr = zip.ExtractAll(target.string(), 16, count);
    }
    zip.Close();
    // Only the archive and, after a success, the target folder.
    for (const auto& entry : fs::directory_iterator(Work(), ec)) {
        const fs::path name = entry.path().filename();
        if (name != "in.zip" && !(SUCCEEDED(hr) && name == "out")) {
            std::abort();
        }
    }
    if (FAILED(hr) && (count != 0 && count != -1)) {
        std::abort();
    }
    if (SUCCEEDED(hr)) {
        for (auto it = fs::recursive_directory_iterator(target, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_symlink() || !(it->is_regular_file() || it->is_directory())) {
                std::abort();
            }
        }
    }
    return 0;
}
