#include "lrd/TAVXPLMCSALRDRecordFile.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDFolder.h"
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

// Reads at most limit bytes of name (relative to the folder descriptor dir, or AT_FDCWD) into
// content, whose room is reused; more is an error. Returns 0, or ENOENT for a missing file, or
// another errno value.
int ReadCapped(int dir, const char* name, std::size_t limit, std::string& content) {
    const ScopedFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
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
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd.Get(), content.data() + done, content.size() - done);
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
        if (done < content.size()) {
            break;
        }
        if (content.size() > limit) {
            break; // grew beyond the cap while read
        }
        content.resize(std::min(limit + 1, content.size() * 2));
    }
    if (done > limit) {
        return EFBIG; // grew while read
    }
    content.resize(done);
    return 0;
}

// The record text of the file fileName, read from place, into object: S_OK, or E_FAIL
// (traced) when the record is malformed or is another file's. Sets nothing on failure; a
// null object: only parsed and checked.
// The record path for a trace, from a path or from the open folder of the record.
KORUnicodeString PathOf(const KORUnicodeString& recordPath, const KORUnicodeString&) {
    return recordPath;
}
KORUnicodeString PathOf(const TAVXPLMCSALRDFolder& folder, const KORUnicodeString& fileName) {
    return folder.GetRecordPath(fileName);
}

template <class Place>
HRESULT ParseRecord(std::string_view content, const Place& place, const KORUnicodeString& fileName,
                    const TAVXIPLMCSALRDObject_var& object,
                    TAVXPLMCSALRDRecordFormat::Fields& parsed) {
    if (FAILED(TAVXPLMCSALRDRecordFormat::ParseFields(content, parsed))) {
        g_trace.Trace(" Failed to parse LRD record %s; the file stays unrecognised.",
                      PathOf(place, fileName).c_str());
        return E_FAIL;
    }
    if (!parsed.fileName.IsEmpty() && !parsed.fileName.EqualsIgnoreCase(fileName)) {
        // The record of another file copied beside this one: its identifiers, stamp and hash
        // are that file's, so it tells nothing about this one.
        g_trace.Trace(" Failed: LRD record %s is the record of %s; the file stays unrecognised.",
                      PathOf(place, fileName).c_str(), parsed.fileName.c_str());
        return E_FAIL;
    }
    if (object) {
        TAVXPLMCSALRDRecordFormat::Apply(parsed, object);
    }
    return S_OK;
}

} // namespace

HRESULT TAVXPLMCSALRDRecordFile::GetRecordPath(const KORUnicodeString& folder,
                                               const KORUnicodeString& fileName,
                                               KORUnicodeString& recordPath) {
    recordPath.Clear();
    if (folder.IsEmpty() || TAVPLMCSAPathUtils::HoldsControlCharacter(folder) ||
        !TAVPLMCSAPathUtils::IsPlainName(fileName)) {
        return E_INVALIDARG;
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
    const int error =
        ReadCapped(AT_FDCWD, recordPath.c_str(), TAVXPLMCSALRDConstants::MaxRecordBytes, content);
    if (error == ENOENT) {
        return S_FALSE;
    }
    if (error != 0) {
        g_trace.Trace(" Failed to read LRD record %s (errno %d); the file stays unrecognised.",
                      recordPath.c_str(), error);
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
    TAVXPLMCSALRDRecordFormat::Fields parsed;
    if (FAILED(ParseRecord(content, recordPath, fileName, object, parsed))) {
        return E_FAIL;
    }
    object->SetFileName(fileName);
    object->SetFolder(TAVPLMCSAPath::GetDirectory(TAVPLMCSAPath::GetDirectory(recordPath)));
    object->SetLRDFilePath(TAVPLMCSAPath::Normalize(recordPath));
    return S_OK;
}

HRESULT TAVXPLMCSALRDRecordFile::ReadIn(const TAVXPLMCSALRDFolder& folder,
                                        const KORUnicodeString& fileName,
                                        const TAVXIPLMCSALRDObject_var& object, Buffers& buffers) {
    if (!TAVPLMCSAPathUtils::IsPlainName(fileName) || folder.GetRecordFolder().IsEmpty()) {
        return E_INVALIDARG;
    }
    g_readCount.fetch_add(1, std::memory_order_relaxed);
    int error = folder.GetRecordFolderError();
    if (folder.GetRecordFolderFd() >= 0) {
        buffers.name.assign(fileName.view());
        buffers.name.append(TAVXPLMCSALRDConstants::RecordExtension);
        error = ReadCapped(folder.GetRecordFolderFd(), buffers.name.c_str(),
                           TAVXPLMCSALRDConstants::MaxRecordBytes, buffers.content);
    }
    if (error == ENOENT || error == ENOTDIR) {
        return S_FALSE;
    }
    if (error != 0) {
        g_trace.Trace(" Failed to read LRD record %s (errno %d); the file stays unrecognised.",
                      folder.GetRecordPath(fileName).c_str(), error);
        return E_FAIL;
    }
    // A fresh set of fields: a key this record lacks must not keep the previous record's value.
    buffers.fields = TAVXPLMCSALRDRecordFormat::Fields();
    if (FAILED(ParseRecord(buffers.content, folder, fileName, object, buffers.fields))) {
        return E_FAIL;
    }
    if (!object) {
        return S_OK;
    }
    object->SetFileName(fileName);
    object->SetFolder(folder.GetFolder());
    object->SetLRDFilePath(folder.GetRecordPath(fileName));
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
