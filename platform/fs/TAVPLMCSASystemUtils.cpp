/*
 * Wraps the POSIX file calls. The queries follow links through stat and answer false or -1 on an
 * error. Both atomic writers meet in WriteAndRename, which fills a temporary file in the target's
 * folder and renames it over the target; they differ in whether names are resolved from a path or
 * against an open folder. A process-wide counter lets tests make a chosen write fail, and each
 * write that has created its temporary file takes one step from it.
 */
#include "fs/TAVPLMCSASystemUtils.h"

#include "core/TAVPLMCSAClientUtils.h"
#include "fs/TAVPLMCSAPath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

bool TAVPLMCSASystemUtils::Exists(const KORUnicodeString& path) {
    struct stat info {};
    return !path.IsEmpty() && ::stat(path.c_str(), &info) == 0;
}

bool TAVPLMCSASystemUtils::IsDirectory(const KORUnicodeString& path) {
    struct stat info {};
    return !path.IsEmpty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TAVPLMCSASystemUtils::IsRegularFile(const KORUnicodeString& path) {
    struct stat info {};
    return !path.IsEmpty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool TAVPLMCSASystemUtils::IsReadable(const KORUnicodeString& path) {
    return IsRegularFile(path) && ::access(path.c_str(), R_OK) == 0;
}

std::int64_t TAVPLMCSASystemUtils::GetFileSize(const KORUnicodeString& path) {
    struct stat info {};
    if (path.IsEmpty() || ::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

std::int64_t TAVPLMCSASystemUtils::GetModificationTime(const KORUnicodeString& path) {
    struct stat info {};
    if (path.IsEmpty() || ::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    // Seconds and nanoseconds become one 64-bit number: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

bool TAVPLMCSASystemUtils::GetFileSizeAndTime(const KORUnicodeString& path, std::int64_t& size,
                                              std::int64_t& modificationTime) {
    // Set first, so that the failing return leaves both at -1.
    size = modificationTime = -1;
    struct stat info {};
    if (path.IsEmpty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    size = static_cast<std::int64_t>(info.st_size);
    modificationTime =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return true;
}

HRESULT TAVPLMCSASystemUtils::ReadFile(const KORUnicodeString& path, std::string& content,
                                       std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return E_FAIL;
    }
    // Type and size are taken from the open descriptor, so they belong to the very file that is
    // read, even when the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return E_FAIL;
    }
    // Tested before the buffer is sized, so a file over the limit costs no memory; one of exactly
    // maxBytes passes.
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        ::close(fd);
        return E_INVALIDARG;
    }
    std::string data;
    data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    data.resize(done);
    // content changes only here: every failing return leaves it as it was.
    content.swap(data);
    return S_OK;
}

namespace {

// The writes still to come before the one that fails; 0 when no failure is set.
std::atomic<int> g_writesToFailure{0};

// Counts one write; true for the one that is to fail.
bool WriteFailsForTest() {
    int left = g_writesToFailure.load();
    // A failed exchange reloads left, so concurrent writes take distinct counts. Set to 3, the
    // next three writes see 3, 2 and 1; the one that sees 1 fails and leaves 0, which is off.
    while (left > 0 && !g_writesToFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

} // namespace

void TAVPLMCSASystemUtils::FailWriteForTest(int nth) {
    g_writesToFailure = nth > 0 ? nth : 0;
}

int TAVPLMCSASystemUtils::WritesBeforeFailureForTest() {
    return g_writesToFailure.load();
}

namespace {

// The temporary name beside name: "." + name + "." + 12 random hex digits + ".tmp".
KORUnicodeString TemporaryName(const KORUnicodeString& name) {
    // The random part keeps concurrent writers of one target apart.
    return "." + name + "." + TAVPLMCSAClientUtils::GenerateTransactionUID().SubString(0, 12) +
           ".tmp";
}

// Writes content to temp (relative to the folder open at folderFd, or as given for AT_FDCWD)
// and renames it to target in the same folder. See WriteFileAtomic for mode and durable.
HRESULT WriteAndRename(int folderFd, const char* temp, const char* target, std::string_view content,
                       unsigned mode, bool durable) {
    // UmaskMode lies above the permission bits, so no real mode equals it.
    const bool umasked = mode == TAVPLMCSASystemUtils::UmaskMode;
    // Created with its final mode: open applies the umask to 0666; an explicit mode is set
    // as it is, whatever the umask.
    const int fd = ::openat(folderFd, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            static_cast<mode_t>(umasked ? 0666 : mode));
    // O_EXCL makes an existing temporary name an error, so the unlink further down removes only a
    // file created by this call.
    if (fd < 0) {
        return E_FAIL;
    }
    const bool fails = WriteFailsForTest();
    // With 10 bytes of content 5 are written; ok is false from the start, so the mode and flush
    // steps are skipped and the temporary file is removed.
    if (fails) {
        content = content.substr(0, content.size() / 2);
    }
    std::size_t done = 0;
    bool ok = !fails;
    while (done < content.size()) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    // Mode and flush come before the rename, so the target's name never shows a file with other
    // rights. fchmod is needed because open cuts the mode by the umask: 0666 under 022 arrives as
    // 0644.
    ok = ok && (umasked || ::fchmod(fd, static_cast<mode_t>(mode)) == 0) &&
         (!durable || ::fsync(fd) == 0);
    if (fails) {
        errno = ENOSPC;
    }
    // close stands first in the expression so that it runs even when ok is already false; the
    // other way round a failed write would leak the descriptor.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::renameat(folderFd, temp, folderFd, target) != 0) {
        // unlinkat may set errno itself, so the cause is kept across it.
        const int cause = errno; // the caller may name it
        ::unlinkat(folderFd, temp, 0);
        errno = cause;
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT TAVPLMCSASystemUtils::WriteFileAtomic(const KORUnicodeString& path,
                                              std::string_view content, unsigned mode,
                                              bool durable) {
    if (path.IsEmpty()) {
        return E_INVALIDARG;
    }
    // One form of the path for the temporary file and the rename: "\\" separates too.
    const KORUnicodeString target = TAVPLMCSAPath::Normalize(path);
    const KORUnicodeString folder = TAVPLMCSAPath::GetDirectory(target);
    // The temporary file shares the target's folder because a rename cannot cross file systems. A
    // bare "a.txt" gets its temporary file in ".".
    const KORUnicodeString temp =
        TAVPLMCSAPath::Join(folder.IsEmpty() ? KORUnicodeString(".") : folder,
                            TemporaryName(TAVPLMCSAPath::GetFileName(target)));
    return WriteAndRename(AT_FDCWD, temp.c_str(), target.c_str(), content, mode, durable);
}

HRESULT TAVPLMCSASystemUtils::WriteFileAtomicAt(int folderFd, const KORUnicodeString& name,
                                                std::string_view content, unsigned mode,
                                                bool durable) {
    // A separator or a dot name would lead out of the open folder. Only '/' is tested, since the
    // name goes to the system without Normalize.
    if (folderFd < 0 || name.IsEmpty() || name.view().find('/') != std::string_view::npos ||
        name == "." || name == "..") {
        return E_INVALIDARG;
    }
    const KORUnicodeString temp = TemporaryName(name);
    return WriteAndRename(folderFd, temp.c_str(), name.c_str(), content, mode, durable);
}

HRESULT TAVPLMCSASystemUtils::CreateDirectories(const KORUnicodeString& path) {
    std::error_code ec;
    // A directory that already exists is no error.
    std::filesystem::create_directories(path.str(), ec);
    return ec ? E_FAIL : S_OK;
}

HRESULT TAVPLMCSASystemUtils::RemoveFile(const KORUnicodeString& path) {
    // Removes a link itself, not the file it points to; a missing file gives E_FAIL.
    return ::unlink(path.c_str()) == 0 ? S_OK : E_FAIL;
}

// Does nothing where the C library is not glibc.
void TAVPLMCSASystemUtils::ReturnFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
