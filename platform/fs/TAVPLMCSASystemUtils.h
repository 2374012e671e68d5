// File-system operations. Every file we write goes to a temporary name beside the target and
// is renamed into place, so a reader never sees a half-written file and a failure leaves the
// old file intact.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <cstdint>

class TAVPLMCSASystemUtils {
public:
    static constexpr unsigned UmaskMode = 0x10000u;
    static bool Exists(const KORUnicodeString& path);
    static bool IsDirectory(const KORUnicodeString& path);
    static bool IsRegularFile(const KORUnicodeString& path);
    static bool IsReadable(const KORUnicodeString& path);
    // Size in bytes (64-bit); -1 when the file cannot be examined.
    static std::int64_t GetFileSize(const KORUnicodeString& path);
    // Modification time in nanoseconds since the epoch; -1 on failure.
    static std::int64_t GetModificationTime(const KORUnicodeString& path);
    // Size and modification time of a regular file (links followed) from one look; false,
    // both -1, when it is not a regular file or cannot be examined.
    static bool GetFileSizeAndTime(const KORUnicodeString& path, std::int64_t& size,
                                   std::int64_t& modificationTime);
    static HRESULT ReadFile(const KORUnicodeString& path, std::string& content,
                            std::size_t maxBytes = 256u * 1024u * 1024u);
    // Writes content to a temporary file beside path, flushes it and renames it into place.
    // mode is applied to the new file (0600 for files that carry credentials); UmaskMode gives
    // it 0666 less the process's umask, as the user's own tools would. durable also flushes
    // the data to the disk before the rename. On failure errno tells why.
    static HRESULT WriteFileAtomic(const KORUnicodeString& path, std::string_view content,
                                   unsigned mode = 0644, bool durable = true);
    // As WriteFileAtomic, for the file name (a plain name, no separator) in the folder open at
    // folderFd: the temporary file is created in that folder and renamed there, wherever the
    // folder is now and whatever took its place under its old path. Neither file is followed
    // when it is a link. Counts as a WriteFileAtomic for FailWriteForTest.
    static HRESULT WriteFileAtomicAt(int folderFd, const KORUnicodeString& name,
                                     std::string_view content, unsigned mode = 0644,
                                     bool durable = true);
    // For tests: the nth WriteFileAtomic from now (1: the next one) fails as a full disk
    // would, after half of the content went into its temporary file; 0 turns it off.
    static void FailWriteForTest(int nth);
    // How many writes are left before the failing one (0 once it failed or when off).
    static int WritesBeforeFailureForTest();
    static HRESULT CreateDirectories(const KORUnicodeString& path);
    static HRESULT RemoveFile(const KORUnicodeString& path);
    // Gives the pages of freed memory back to the system, those the allocator keeps for
    // worker threads that have ended included: after a phase of many threads and many
    // objects, so that what they freed does not stay resident for the rest of the command.
    // Costs a walk over the heap (milliseconds for a large one); changes nothing else.
    static void ReturnFreeMemory();
};
