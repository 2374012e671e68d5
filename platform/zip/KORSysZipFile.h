// A zip archive on disk, opened either for writing or for reading (libzip underneath).
//
// Writing (OpenZip with ModeWrite): the archive is built under a temporary name beside the
// target (".{name}.{uid}.part") and renamed into place by Close only when every entry was
// written; a failed Close, Discard or the destructor of an archive that was not closed removes
// the temporary file, so the target name never holds a partial archive (an older file there
// stays untouched until the rename). Entry contents are read from their files while Close
// writes the archive: nothing is held in memory but AddBuffer's bytes. Archives larger than
// 4 GiB or with more than 65,535 entries are written as zip64. Entry names use '/' between
// folders; two entries whose names differ only in letter case are refused (they would land on
// one file on Windows).
//
// Reading (OpenZip with ModeRead): the archive's central directory is checked when it is
// opened (a truncated or damaged file fails there). ExtractAll checks every entry before it
// writes anything and refuses the whole archive when one entry is unsafe:
//   - an absolute name ("/x", "\x", "C:x", "\\server\x"), a ".." or "." component, an empty
//     component, a ':' (drive letters, alternate streams), a control character, a component
//     ending in a dot or a blank, a Windows device name (CON, NUL, COM1, LPT1, ... with or
//     without an extension); '\' counts as a folder separator like '/';
//   - a symbolic link or any other entry that is not a file or a folder;
//   - an encrypted entry;
//   - two entries that name the same file (letter case ignored), or a file that is also a
//     folder of another entry;
//   - more entries than the entry limit, or more bytes in all than the size limit (checked
//     against the sizes the archive declares and again while the bytes are written, so an
//     archive that lies about its sizes stops at the limit).
// The files are streamed into a fresh temporary folder beside the target folder, which is
// renamed into place when every entry is written and its checksum verified. The target folder
// must not exist or be empty; on failure it is left as it was and the temporary folder is gone.
//
// Results: S_OK; E_INVALIDARG for a wrong call (no path, wrong mode, not open); E_FAIL for
// everything else, with GetLastError naming the cause (entry and file names only);
// E_PLMCSA_CANCELLED when the cancel check asked to stop. One object is used by one thread.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class KORSysZipFile {
public:
    // The open-mode values of the host's zip component.
    static constexpr unsigned ModeWrite = 0x1000000;
    static constexpr unsigned ModeRead = 3;

    static constexpr std::int64_t DefaultMaxExtractBytes = 64LL * 1024 * 1024 * 1024;
    static constexpr std::int64_t DefaultMaxEntries = 1000000;

    KORSysZipFile();
    ~KORSysZipFile();
    KORSysZipFile(const KORSysZipFile&) = delete;
    KORSysZipFile& operator=(const KORSysZipFile&) = delete;

    // flags is accepted for the host's signature and not used.
    HRESULT OpenZip(const KORUnicodeString& path, unsigned mode, unsigned flags = 0);

    // Writing: adds the file under its path relative to baseFolder (which must be a leading
    // part of the path at a folder boundary; empty: the file's own folder, so the entry is the
    // bare file name). level is the deflate level 0 (stored) to 9; the other two arguments are
    // the host's and are not used.
    HRESULT AddFile(const KORUnicodeString& file, const KORUnicodeString& baseFolder,
                    int unused = 1, int level = 9, int flag = 0);
    // Writing: adds the file under the given entry name.
    HRESULT AddFileAs(const KORUnicodeString& file, const KORUnicodeString& entryName,
                      int level = 9);
    // Writing: adds bytes held in memory under the given entry name.
    HRESULT AddBuffer(const KORUnicodeString& entryName, std::string_view bytes, int level = 9);

    // Reading: extracts every entry below folder (see above); count receives the number of
    // files written. flags is the host's and not used.
    HRESULT ExtractAll(const KORUnicodeString& folder, unsigned flags, std::int64_t& count);
    // Reading: the entry names in the archive's order.
    HRESULT GetEntryNames(std::vector<KORUnicodeString>& names);

    // Writing: writes the archive and renames it into place. Reading: releases the file.
    // Closing an archive that is not open is S_OK.
    HRESULT Close();
    // Writing: drops everything added; the target is not touched. Reading: as Close.
    void Discard();

    // Limits of ExtractAll.
    void SetExtractLimits(std::int64_t maxBytes, std::int64_t maxEntries);
    // Asked while an archive is written or extracted; true stops it (E_PLMCSA_CANCELLED).
    void SetCancelCheck(std::function<bool()> check);

    bool IsOpen() const;
    // Why the last failing call failed; empty after a success.
    const KORUnicodeString& GetLastError() const { return m_error; }

    // The entry-name rule of ExtractAll: true when name is a relative path that stays inside
    // the extraction folder on every platform; normalized receives it with '/' separators.
    static bool IsSafeEntryName(std::string_view name, std::string& normalized);

private:
    struct State;
    HRESULT Fail(HRESULT hr, const KORUnicodeString& cause);
    HRESULT AddSource(const KORUnicodeString& entryName, void* source, int level);

    std::unique_ptr<State> m_state;
    KORUnicodeString m_error;
    std::int64_t m_maxBytes = DefaultMaxExtractBytes;
    std::int64_t m_maxEntries = DefaultMaxEntries;
    std::function<bool()> m_cancel;
};
