#include "lrd/TAVXPLMCSALRDRecordWriter.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// The record folder as a folder of its own: a link or a file in its place fails (ELOOP,
// ENOTDIR), as does a missing one (ENOENT).
int OpenRecordFolder(const KORUnicodeString& recordFolder) {
    return ::open(recordFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

TAVXPLMCSALRDRecordWriter::~TAVXPLMCSALRDRecordWriter() {
    for (auto& [path, folder] : m_folders) {
        ::close(folder.fd);
    }
}

int TAVXPLMCSALRDRecordWriter::FolderFd(const KORUnicodeString& recordFolder) {
    const auto found = m_folders.find(recordFolder.str());
    if (found != m_folders.end()) {
        found->second.lastUse = ++m_uses;
        return found->second.fd;
    }
    int fd = OpenRecordFolder(recordFolder);
    if (fd < 0 && errno == ENOENT) {
        // Created (with any missing folder above it) and opened again: what is there then,
        // made by us or not, must be a folder of its own.
        if (FAILED(TAVPLMCSASystemUtils::CreateDirectories(recordFolder))) {
            g_traceDetails.Trace(" Failed to create the LRD folder %s.", recordFolder.c_str());
            return -1;
        }
        fd = OpenRecordFolder(recordFolder);
    }
    if (fd < 0) {
        // A link or a file in place of the folder: never written through.
        g_traceDetails.Trace(" Failed: %s is not a folder that can be opened (errno %d).",
                             recordFolder.c_str(), errno);
        return -1;
    }
    if (m_folders.size() >= MaxOpenFolders) {
        auto oldest = m_folders.begin();
        for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
            if (it->second.lastUse < oldest->second.lastUse) {
                oldest = it;
            }
        }
        ::close(oldest->second.fd);
        m_folders.erase(oldest);
    }
    m_folders.emplace(recordFolder.str(), Folder{fd, ++m_uses});
    ++m_openedFolders;
    return fd;
}

void TAVXPLMCSALRDRecordWriter::Forget(const KORUnicodeString& recordFolder) {
    const auto found = m_folders.find(recordFolder.str());
    if (found != m_folders.end()) {
        ::close(found->second.fd);
        m_folders.erase(found);
    }
}

HRESULT TAVXPLMCSALRDRecordWriter::Write(const TAVXIPLMCSALRDObject_var& object) {
    if (!object) {
        return E_INVALIDARG;
    }
    KORUnicodeString recordPath;
    if (FAILED(TAVXPLMCSALRDRecordFile::GetRecordPath(object->GetFolder(), object->GetFileName(),
                                                      recordPath))) {
        g_traceDetails.Trace(" Failed: refused LRD location, folder '%s' file '%s'.",
                             object->GetFolder().c_str(), object->GetFileName().c_str());
        return E_INVALIDARG;
    }
    if (FAILED(TAVXPLMCSALRDRecordFormat::Serialize(object, m_text))) {
        g_traceDetails.Trace(" Failed: the record of cadid '%s' cannot be written.",
                             object->GetCadid().c_str());
        return E_INVALIDARG;
    }
    const KORUnicodeString recordFolder = TAVPLMCSAPath::GetDirectory(recordPath);
    const KORUnicodeString name = TAVPLMCSAPath::GetFileName(recordPath);
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool held = m_folders.count(recordFolder.str()) != 0;
        const int folderFd = FolderFd(recordFolder);
        if (folderFd < 0) {
            return E_FAIL;
        }
        hr = TAVPLMCSASystemUtils::WriteFileAtomicAt(folderFd, name, m_text,
                                                     TAVPLMCSASystemUtils::UmaskMode, false);
        if (SUCCEEDED(hr) || !held || errno != ENOENT) {
            break;
        }
        // The folder held was removed since it was opened: what is at its path now is
        // looked at as a new folder.
        Forget(recordFolder);
    }
    if (FAILED(hr)) {
        g_traceDetails.Trace(" Failed to write the LRD record %s (errno %d).", recordPath.c_str(),
                             errno);
        return hr;
    }
    object->SetLRDFilePath(recordPath);
    return S_OK;
}
