/*
 * Resolves a folder's path once and keeps two O_PATH descriptors, one for the folder and one for
 * its record folder, so later lookups go relative to them. Open computes both paths and fills the
 * descriptors or their errno values; the stat methods use only the folder descriptor, and
 * GetRecordPath only joins text. Each descriptor has one owner: moving hands it over and leaves -1
 * behind, which Close skips.
 */
#include "lrd/TAVXPLMCSALRDFolder.h"

#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "lrd/TAVXPLMCSALRDConstants.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

TAVXPLMCSALRDFolder::~TAVXPLMCSALRDFolder() {
    Close();
}

// The member initializers have already set both descriptors to -1, so the Close inside the
// assignment finds nothing to close.
TAVXPLMCSALRDFolder::TAVXPLMCSALRDFolder(TAVXPLMCSALRDFolder&& other) noexcept {
    *this = std::move(other);
}

TAVXPLMCSALRDFolder& TAVXPLMCSALRDFolder::operator=(TAVXPLMCSALRDFolder&& other) noexcept {
    if (this != &other) {
        Close();
        m_folder = std::move(other.m_folder);
        m_recordFolder = std::move(other.m_recordFolder);
        m_folderFd = std::exchange(other.m_folderFd, -1);
        m_folderError = other.m_folderError;
        m_recordFolderFd = std::exchange(other.m_recordFolderFd, -1);
        m_recordFolderError = other.m_recordFolderError;
    }
    return *this;
}

void TAVXPLMCSALRDFolder::Close() {
    if (m_recordFolderFd >= 0) {
        ::close(m_recordFolderFd);
        m_recordFolderFd = -1;
    }
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
        m_folderFd = -1;
    }
}

bool TAVXPLMCSALRDFolder::Open(const KORUnicodeString& storedFolder) {
    Close();
    m_folder.Clear();
    m_recordFolder.Clear();
    // Preset so that a refused folder reports ENOENT instead of the errno of an earlier Open.
    m_folderError = ENOENT;
    m_recordFolderError = ENOENT;
    if (storedFolder.IsEmpty() || TAVPLMCSAPathUtils::HoldsControlCharacter(storedFolder)) {
        return false;
    }
    // The same paths as a record path built by name gives, computed once for the folder.
    m_recordFolder = TAVPLMCSAPath::Join(storedFolder, TAVXPLMCSALRDConstants::RecordFolder);
    m_folder = TAVPLMCSAPath::GetDirectory(m_recordFolder);
    m_folderFd = ::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_folderError = m_folderFd < 0 ? errno : 0;
    if (m_folderFd < 0) {
        // The record folder cannot be reached either, so it takes the same errno; ENOENT here
        // makes ReadIn answer S_FALSE, no record. The result is still true, because it tells that
        // the path was accepted, not that a descriptor is open.
        m_recordFolderError = m_folderError;
        return true;
    }
    m_recordFolderFd = ::openat(m_folderFd, TAVXPLMCSALRDConstants::RecordFolder,
                                O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_recordFolderError = m_recordFolderFd < 0 ? errno : 0;
    return true;
}

KORUnicodeString TAVXPLMCSALRDFolder::GetRecordPath(const KORUnicodeString& fileName) const {
    // The record folder is normalized and ends with its own name; a plain name adds no
    // separator: the join needs no second normalization.
    std::string path;
    path.reserve(m_recordFolder.Length() + 1 + fileName.Length() + 4);
    path.append(m_recordFolder.view());
    path.push_back('/');
    path.append(fileName.view());
    path.append(TAVXPLMCSALRDConstants::RecordExtension);
    return KORUnicodeString(std::move(path));
}

bool TAVXPLMCSALRDFolder::StatEntry(const KORUnicodeString& name, struct stat& info) const {
    // Flags of 0 follow links, so a dangling link gives false.
    return m_folderFd >= 0 && !name.IsEmpty() && ::fstatat(m_folderFd, name.c_str(), &info, 0) == 0;
}

bool TAVXPLMCSALRDFolder::StatFile(const KORUnicodeString& fileName, std::int64_t& modificationTime,
                                   std::int64_t& size) const {
    struct stat info {};
    if (!StatEntry(fileName, info) || !S_ISREG(info.st_mode)) {
        return false;
    }
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    modificationTime =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    size = static_cast<std::int64_t>(info.st_size);
    return true;
}
