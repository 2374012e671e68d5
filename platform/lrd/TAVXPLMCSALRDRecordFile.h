// Record files on disk: <folder of the CAD file>/.VANTIRO/<plain file name>.lrd.
// Reads are capped at MaxRecordBytes and counted (one count per record read attempt), so a
// caller can check that a pass over many objects reads each record once. Writes go to a
// temporary name beside the record and are renamed into place.
#pragma once

#include "core/KORResult.h"
#include "lrd/TAVXIPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"

#include <cstdint>
#include <string>

class TAVXPLMCSALRDFolder;

class TAVXPLMCSALRDRecordFile {
public:
    // The record path of a CAD file. E_INVALIDARG for an empty folder or a file name that is
    // not a plain name (separators, "..", ':', control characters, device names).
    static HRESULT GetRecordPath(const KORUnicodeString& folder, const KORUnicodeString& fileName,
                                 KORUnicodeString& recordPath);
    // Reads the record at recordPath into object and sets the object's record path, folder
    // and file name from the location. S_OK when read; S_FALSE when there is no record file
    // (object unchanged); E_FAIL when the record is unreadable, too large, truncated, of
    // another version or malformed (object unchanged).
    static HRESULT Read(const KORUnicodeString& recordPath, const TAVXIPLMCSALRDObject_var& object);
    // What a reader of many records keeps between reads, so that a read allocates nothing of
    // its own.
    struct Buffers {
        std::string name;
        std::string content;
        TAVXPLMCSALRDRecordFormat::Fields fields;
    };
    // Read of the record of the plain name fileName in an open folder: the same results and
    // the same object as Read of folder.GetRecordPath(fileName), looked up relative to the
    // open record folder. A null object: the record is only parsed and checked, its values
    // are left in buffers.fields. E_INVALIDARG for a name that is not plain or a folder that
    // is not open.
    static HRESULT ReadIn(const TAVXPLMCSALRDFolder& folder, const KORUnicodeString& fileName,
                          const TAVXIPLMCSALRDObject_var& object, Buffers& buffers);
    // Writes the object's record at the place its folder and file name give, and sets its
    // record path. E_INVALIDARG for a refused location or record; E_FAIL when the folder or
    // the file cannot be written; the previous record then stays as it was.
    static HRESULT Write(const TAVXIPLMCSALRDObject_var& object);
    // Whether Write could put the record of the file folder/fileName in place, looked at
    // without writing: the record folder is a real folder (not a link, not a file) that this
    // process may write, or is missing in a folder it may write; an existing record is a
    // regular file or a link. S_OK, else E_INVALIDARG (refused location) or E_FAIL, with the
    // cause (naming the place) in cause. Records are written with the process's umask applied
    // (0666 less the umask), as any file the user creates.
    static HRESULT CheckWritable(const KORUnicodeString& folder, const KORUnicodeString& fileName,
                                 KORUnicodeString& cause);
    // The two halves of CheckWritable, for a caller that checks many records of one folder
    // and looks at the folder once. The record folder: S_OK when it is a folder this process
    // may write, S_FALSE when it is missing in a folder it may write (Write creates it; there
    // is no record then), else E_FAIL with the cause.
    static HRESULT CheckFolderWritable(const KORUnicodeString& recordFolder,
                                       KORUnicodeString& cause);
    // An existing record at recordPath is a regular file or a link: S_OK, else E_FAIL.
    static HRESULT CheckRecordWritable(const KORUnicodeString& recordPath, KORUnicodeString& cause);

    // Record reads attempted by this process.
    static std::uint64_t GetReadCount();
    static void ResetReadCount();
};
