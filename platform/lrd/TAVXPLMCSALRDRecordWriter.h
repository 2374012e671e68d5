// Writes the records of one pass over many objects (the records of a check-in, of a download,
// of a sync). Each record folder is looked at and opened once per writer, as a folder that is
// not a link, and held open: every record of that folder is created in the folder held
// (openat), so a link put in place of the folder after it was opened is never written
// through. A folder held that was removed since is opened again (and created) once. A record
// is serialised into one buffer that is kept between records, written with one call to a
// temporary name in its folder, created with its final mode (0666 less the umask), and
// renamed into place; on any failure the temporary file is removed and the previous record
// stays as it was. Records are not flushed to the disk one by one (an empty record after a
// power loss is no record). A writer belongs to one thread; it holds at most MaxOpenFolders
// folders open and closes the least recently used one to open another.
#pragma once

#include "core/KORResult.h"
#include "lrd/TAVXIPLMCSALRDObject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class TAVXPLMCSALRDRecordWriter {
public:
    static constexpr std::size_t MaxOpenFolders = 64;

    TAVXPLMCSALRDRecordWriter() = default;
    ~TAVXPLMCSALRDRecordWriter();
    TAVXPLMCSALRDRecordWriter(const TAVXPLMCSALRDRecordWriter&) = delete;
    TAVXPLMCSALRDRecordWriter& operator=(const TAVXPLMCSALRDRecordWriter&) = delete;

    // Writes the object's record at the place its folder and file name give (creating the
    // record folder when it is missing) and sets its record path. E_INVALIDARG for a refused
    // location or record (nothing looked at); E_FAIL when the record folder is a link or a
    // file, or the folder or the record cannot be written; the previous record then stays as
    // it was and no temporary file is left.
    HRESULT Write(const TAVXIPLMCSALRDObject_var& object);

    // Record folders this writer opened so far (one per folder, unless closed for room).
    std::size_t GetOpenedFolderCount() const { return m_openedFolders; }

private:
    struct Folder {
        int fd = -1;
        std::uint64_t lastUse = 0;
    };
    // The descriptor of the record folder, opened (and created) on first use; -1 when it is
    // not a folder that can be written.
    int FolderFd(const KORUnicodeString& recordFolder);
    // Closes the folder held for recordFolder, if any.
    void Forget(const KORUnicodeString& recordFolder);

    std::unordered_map<std::string, Folder> m_folders;
    std::uint64_t m_uses = 0;
    std::size_t m_openedFolders = 0;
    std::string m_text; // the record being written, its room kept between records
};
