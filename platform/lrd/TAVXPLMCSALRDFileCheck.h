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

    // The record read and the stat of one object.
    struct Probe {
        // In: the object's stored location and file; a null folder: nothing is looked at.
        const KORUnicodeString* folder = nullptr;
        const KORUnicodeString* fileName = nullptr;
        const KORUnicodeString* filePath = nullptr;
        // Out: the record's path, empty for a refused location (nothing read or looked at).
        KORUnicodeString recordPath;
        HRESULT readResult = S_FALSE; // of TAVXPLMCSALRDRecordFile::Read
        TAVXIPLMCSALRDObject_var record;
        FileState file{false, -1, -1};
    };
    // Finds the record path of, reads the record of and stats the file of every object, on up to
    // MaxProbeThreads threads (one thread for short lists, or when no thread can be started).
    static constexpr unsigned MaxProbeThreads = 8;
    static void ProbeAll(std::vector<Probe>& probes);

    // The status by the record alone: "unchanged", "modified", or nullptr when the file must
    // be hashed (the time differs and the record has a hash code). A record without size (an
    // older record) is judged by its change stamp.
    static const char* DecideByStamp(const TAVXIPLMCSALRDObject_var& record,
                                     const FileState& state);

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
