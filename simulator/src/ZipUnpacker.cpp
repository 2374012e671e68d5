/*
 * Wraps a libzip archive opened for reading only. The position of a name in names() is the index
 * that read() takes, so a caller can choose entries by name and then stream each one through its
 * sink.
 */
#include "ZipUnpacker.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

ZipUnpacker::ZipUnpacker(const std::filesystem::path& file) {
    int error = 0;
    archive_ = zip_open(file.string().c_str(), ZIP_RDONLY, &error);
    if (!archive_) {
        throw std::runtime_error("the zip part is not a readable zip file");
    }
}

ZipUnpacker::~ZipUnpacker() {
    if (archive_) {
        // Closes the archive without writing anything back to the file.
        zip_discard(archive_);
    }
}

std::vector<std::string> ZipUnpacker::names() const {
    std::vector<std::string> out;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // An entry without a name still gets a place, or the later indexes would shift; UploadRun
        // refuses the empty name.
        out.emplace_back(name ? name : "");
    }
    return out;
}

void ZipUnpacker::read(std::size_t index, const std::function<void(std::string_view)>& sink) const {
    // The smart pointer closes the entry also when the sink throws, for example on a failed vault
    // write.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(
        zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0), &zip_fclose);
    if (!entry) {
        throw std::runtime_error("a zip entry cannot be opened");
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) {
            throw std::runtime_error("a zip entry cannot be read");
        }
        if (got == 0) {
            break;
        }
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}
