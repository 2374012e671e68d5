#include "lrd/TAVXPLMCSALRDRecordFile.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"
#include "lrd/TAVXPLMCSALRDRecordWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

std::atomic<std::uint64_t> g_readCount{0};

// Closes a descriptor when it goes out of scope.
class ScopedFd {
public:
    explicit ScopedFd(int fd) : m_fd(fd) {}
    ~ScopedFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads at most limit bytes; more is an error. Returns 0, or ENOENT for a missing file, or
// another errno value.
int ReadCapped(const KORUnicodeString& path, std::size_t limit, std::string& content) {
    const ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.Get() < 0) {
        return errno == ENOTDIR ? ENOENT : errno;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        return EFBIG;
    }
    // One byte more than the file has, so that growth while reading shows; a short read of a
    // regular file is its end.
    std::string data(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd.Get(), data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
        if (done < data.size()) {
            break;
        }
        if (data.size() > limit) {
            break; // grew beyond the cap while read
        }
        data.resize(std::min(limit + 1, data.size() * 2));
    }
    if (done > limit) {
        return EFBIG; // grew while read
    }
    data.resize(done);
    content.swap(data);
    return 0;
}

} // namespace

HRESULT TAVXPLMCSALRDRecordFile::GetRecordPath(const KORUnicodeString& folder,
                                               const KORUnicodeString& fileName,
                                               KORUnicodeString& recordPath) {
    recordPath.Clear();
    if (folder.IsEmpty() || !TAVPLMCSAPathUtils::IsPlainName(fileName)) {
        return E_INVALIDARG;
    }
    for (const char c : folder.str()) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return E_INVALIDARG;
        }
    }
    recordPath =
        TAVPLMCSAPath::Join(TAVPLMCSAPath::Join(folder, TAVXPLMCSALRDConstants::RecordFolder),
                            fileName + TAVXPLMCSALRDConstants::RecordExtension);
    return S_OK;
}

HRESULT TAVXPLMCSALRDRecordFile::Read(const KORUnicodeString& recordPath,
                                      const TAVXIPLMCSALRDObject_var& object) {
    if (!object || recordPath.IsEmpty()) {
        return E_INVALIDARG;
    }
    g_readCount.fetch_add(1, std::memory_order_relaxed);
    std::string content;
    const int error = ReadCapped(recordPath, TAVXPLMCSALRDConstants::MaxRecordBytes, content);
    if (error == ENOENT) {
        return S_FALSE;
    }
    if (error != 0) {
        g_trace.Trace(" Failed to read LRD record %s (errno %d); the file stays unrecognised.",
                      recordPath.c_str(), error);
        return E_FAIL;
    }
    TAVXPLMCSALRDRecordFormat::Fields parsed;
    if (FAILED(TAVXPLMCSALRDRecordFormat::ParseFields(content, parsed))) {
        g_trace.Trace(" Failed to parse LRD record %s; the file stays unrecognised.",
                      recordPath.c_str());
        return E_FAIL;
    }
    // The location is what counts: a record copied or moved with its folder stays valid.
    const KORUnicodeString name = TAVPLMCSAPath::GetFileName(recordPath);
    const KORUnicodeString fileName = name.SubString(
        0, name.Length() - std::string_view(TAVXPLMCSALRDConstants::RecordExtension).size());
    if (!name.EndsWith(TAVXPLMCSALRDConstants::RecordExtension) ||
        !TAVPLMCSAPathUtils::IsPlainName(fileName)) {
        g_trace.Trace(" Failed: %s is not named as an LRD record.", recordPath.c_str());
        return E_FAIL;
    }
    if (!parsed.fileName.IsEmpty() && !parsed.fileName.EqualsIgnoreCase(fileName)) {
        // The record of another file copied beside this one: its identifiers, stamp and hash
        // are that file's, so it tells nothing about this one.
        g_trace.Trace(" Failed: LRD record %s is the record of %s; the file stays unrecognised.",
                      recordPath.c_str(), parsed.fileName.c_str());
        return E_FAIL;
    }
    TAVXPLMCSALRDRecordFormat::Apply(parsed, object);
    object->SetFileName(fileName);
    object->SetFolder(TAVPLMCSAPath::GetDirectory(TAVPLMCSAPath::GetDirectory(recordPath)));
    object->SetLRDFilePath(TAVPLMCSAPath::Normalize(recordPath));
    return S_OK;
}

HRESULT TAVXPLMCSALRDRecordFile::Write(const TAVXIPLMCSALRDObject_var& object) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALRDRecordFile::Write");
    TAVXPLMCSALRDRecordWriter writer;
    return step.Return(writer.Write(object));
}

HRESULT TAVXPLMCSALRDRecordFile::CheckWritable(const KORUnicodeString& folder,
                                               const KORUnicodeString& fileName,
                                               KORUnicodeString& cause) {
    KORUnicodeString recordPath;
    if (FAILED(GetRecordPath(folder, fileName, recordPath))) {
        cause = "the file name \"" + fileName + "\" in " + folder + " is refused";
        return E_INVALIDARG;
    }
    const HRESULT hr = CheckFolderWritable(TAVPLMCSAPath::GetDirectory(recordPath), cause);
    return hr == S_OK ? CheckRecordWritable(recordPath, cause) : (FAILED(hr) ? hr : S_OK);
}

HRESULT TAVXPLMCSALRDRecordFile::CheckFolderWritable(const KORUnicodeString& recordFolder,
                                                     KORUnicodeString& cause) {
    struct stat info {};
    if (::lstat(recordFolder.c_str(), &info) != 0) {
        // Write creates the folder: its parent must be a folder we may write.
        const KORUnicodeString parent = TAVPLMCSAPath::GetDirectory(recordFolder);
        if (errno != ENOENT || ::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            ::access(parent.c_str(), W_OK | X_OK) != 0) {
            cause = "the folder " + parent + " cannot be written";
            return E_FAIL;
        }
        return S_FALSE;
    }
    if (!S_ISDIR(info.st_mode)) {
        cause = recordFolder + " is not a folder";
        return E_FAIL;
    }
    if (::access(recordFolder.c_str(), W_OK | X_OK) != 0) {
        cause = "the folder " + recordFolder + " cannot be written";
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TAVXPLMCSALRDRecordFile::CheckRecordWritable(const KORUnicodeString& recordPath,
                                                     KORUnicodeString& cause) {
    struct stat info {};
    if (::lstat(recordPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISLNK(info.st_mode)) {
        cause = recordPath + " is not a file";
        return E_FAIL;
    }
    return S_OK;
}

std::uint64_t TAVXPLMCSALRDRecordFile::GetReadCount() {
    return g_readCount.load(std::memory_order_relaxed);
}

void TAVXPLMCSALRDRecordFile::ResetReadCount() {
    g_readCount.store(0, std::memory_order_relaxed);
}
