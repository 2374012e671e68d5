// Names shared by the local repository library: where records live, the record header, the
// status values that recognition writes into the objects of a request, and the type kinds it
// looks at.
#pragma once

#include <cstddef>

class TAVXPLMCSALRDConstants {
public:
    // Records live in this sub-folder beside the CAD file, one per file: <name> + extension.
    static constexpr const char* RecordFolder = ".VANTIRO";
    static constexpr const char* RecordExtension = ".lrd";
    // First line of a record: magic, blank, version. Last line: the end marker.
    static constexpr const char* RecordMagic = "plmcsa-lrd";
    static constexpr int RecordVersion = 1;
    static constexpr const char* RecordEnd = "end";
    // A record larger than this is refused, when read and when written.
    static constexpr std::size_t MaxRecordBytes = 64u * 1024u;

    // Values of the "status" attribute written by recognition.
    static constexpr const char* StatusNew = "new";             // file on disk, no usable record
    static constexpr const char* StatusUnchanged = "unchanged"; // file equals its record
    static constexpr const char* StatusModified = "modified";   // file changed since its record
    static constexpr const char* StatusMissing = "missing";     // file not on disk
    static constexpr const char* StatusNoFile = "nofile";       // type has no file; not looked at
    static constexpr const char* StatusInvalid = "invalid";     // folder or file name refused

    // Type kind of the types whose objects have no file.
    static constexpr const char* TypeObjectWithoutFile = "TYPE_OBJECT_WITHOUT_FILE";
    // Flag value that marks an object whose record is to be rewritten.
    static constexpr const char* FlagTrue = "TRUE";
};
