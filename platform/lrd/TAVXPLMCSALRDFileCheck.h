// Decides whether CAD files are still what their records describe, reading as little as
// possible. A file whose modification time and size equal its record's is unchanged and is not
// read; one whose size differs is modified; one whose time differs (touched, copied back,
// restored from a backup) is hashed when its record has a hash code, and the hash decides.
// The files to hash are collected first and hashed together on the hasher's threads.
#pragma once

#include "core/KORDictionary.h"
#include "core/KORResult.h"
#include "core/KORStringList.h"
#include "lrd/TAVXIPLMCSALRDObject.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class TAVXPLMCSALRDFileCheck {
public:
    // What one stat says about a file.
    struct FileState {
        bool onDisk = false;           // a regular file (links followed)
        std::int64_t modificationTime; // nanoseconds since the epoch
        std::int64_t size;
    };

    // One stat of path.
    static FileState Stat(const KORUnicodeString& path);

    // The status by the record alone: "unchanged", "modified", or nullptr when the file must
    // be hashed (the time differs and the record has a hash code). A record without size (an
    // older record) is judged by its change stamp.
    static const char* DecideByStamp(const TAVXIPLMCSALRDObject_var& record,
                                     const FileState& state);
    // The same from a record's change stamp and size texts and whether it has a hash code.
    static const char* DecideByStamp(std::string_view recordStamp, std::string_view recordSize,
                                     bool recordHasHash, const FileState& state);

    // Collects a file whose hash decides.
    void AddFileToHash(const KORUnicodeString& path);
    std::size_t GetFileToHashCount() const { return m_paths.Size(); }
    // Hashes every collected file (in parallel). S_OK also when some file could not be read:
    // such a file counts as modified.
    HRESULT HashFiles();
    // After HashFiles: "unchanged" when the file's hash equals recordHash (letter case
    // ignored), else "modified".
    const char* DecideByHash(const KORUnicodeString& path,
                             const KORUnicodeString& recordHash) const;

private:
    KORStringList m_paths;
    std::unordered_set<std::string> m_seen;
    KORStringDictionary m_hashes{53};
};
