// One folder of CAD files opened once for many objects: the records in its record folder are
// read and its files are stat'ed relative to the open folder, so the path of the folder is
// resolved once instead of once per record and once per file.
//
// Contract:
// - Open takes a stored folder (as TAVXPLMCSACADFileLocator gives it) and opens the folder and
//   its record folder (".VANTIRO") for lookups only (O_PATH): nothing is read or written by
//   opening, links are followed as a path lookup follows them. A folder or record folder that
//   cannot be opened is remembered with its errno; reads and stats in it then fail as the same
//   read or stat by full path would.
// - GetFolder and GetRecordFolder are the paths TAVXPLMCSALRDRecordFile gives for the folder's
//   records (normalized, as TAVXPLMCSALRDRecordFile::Read sets a record's folder and path);
//   GetRecordPath(name) is TAVXPLMCSALRDRecordFile::GetRecordPath for a plain name.
// - The descriptors are closed when the object goes; it is moved, never copied. The object is
//   used by one thread at a time.
#pragma once

#include "core/KORUnicodeString.h"

#include <cstdint>
#include <sys/stat.h>

class TAVXPLMCSALRDFolder {
public:
    TAVXPLMCSALRDFolder() = default;
    ~TAVXPLMCSALRDFolder();
    TAVXPLMCSALRDFolder(const TAVXPLMCSALRDFolder&) = delete;
    TAVXPLMCSALRDFolder& operator=(const TAVXPLMCSALRDFolder&) = delete;
    TAVXPLMCSALRDFolder(TAVXPLMCSALRDFolder&& other) noexcept;
    TAVXPLMCSALRDFolder& operator=(TAVXPLMCSALRDFolder&& other) noexcept;

    // Opens storedFolder (closing what was open). False for an empty folder or one holding a
    // control character (nothing opened), as TAVXPLMCSALRDRecordFile::GetRecordPath refuses.
    bool Open(const KORUnicodeString& storedFolder);

    const KORUnicodeString& GetFolder() const { return m_folder; }
    const KORUnicodeString& GetRecordFolder() const { return m_recordFolder; }
    KORUnicodeString GetRecordPath(const KORUnicodeString& fileName) const;

    // The descriptor of the folder, or -1 with GetFolderError the errno of opening it.
    int GetFolderFd() const { return m_folderFd; }
    int GetFolderError() const { return m_folderError; }
    // The descriptor of the record folder, or -1 with GetRecordFolderError the errno.
    int GetRecordFolderFd() const { return m_recordFolderFd; }
    int GetRecordFolderError() const { return m_recordFolderError; }

    // What one stat of the folder's file name says: a regular file (links followed), its
    // modification time in nanoseconds since the epoch and its size. False when not on disk.
    bool StatFile(const KORUnicodeString& fileName, std::int64_t& modificationTime,
                  std::int64_t& size) const;
    // What one stat of the folder's entry name says, links followed, as stat(2) of the path
    // by name says: true with info filled when there is something (of any kind) there.
    bool StatEntry(const KORUnicodeString& name, struct stat& info) const;

private:
    void Close();

    KORUnicodeString m_folder;
    KORUnicodeString m_recordFolder;
    int m_folderFd = -1;
    int m_folderError = 0;
    int m_recordFolderFd = -1;
    int m_recordFolderError = 0;
};
