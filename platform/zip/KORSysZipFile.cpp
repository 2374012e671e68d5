/*
 * Builds zip archives and unpacks them through libzip, with both directions working on a temporary
 * item that is renamed into place as the last step. OpenZip creates a State that owns the libzip
 * handle, and IsOpen together with State::writing decides which calls are accepted. AddFile leads
 * to AddFileAs, and that and AddBuffer meet in AddSource, which only registers entries; Close does
 * the actual writing. ExtractAll first walks the archive's directory to collect a list of accepted
 * entries, then streams that list to disk. Early returns rely on destructors (State, the file
 * closers, the folder guard) for their cleanup, and failures pass through Fail, which records the
 * cause.
 */
#include "zip/KORSysZipFile.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAClientUtils.h"

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <list>
#include <set>
#include <string>
#include <system_error>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

namespace fs = std::filesystem;

namespace {

// Size of the one buffer ExtractAll reuses for its files; it also sets how many bytes at most pass
// between two cancel checks.
constexpr std::size_t kChunk = 256 * 1024;

// The 22 bytes of an archive without entries (libzip writes no file for one).
constexpr std::array<char, 22> kEmptyArchive = {'P', 'K', 5, 6};

// unique_ptr does not call a deleter for null, so a failed fopen needs no special case. The fclose
// result is lost here, so code that must know whether its data reached the file releases the
// pointer and calls fclose itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

// Expects a single path component without separators. The comparison is made on a copy reduced to
// the base name in upper case: "nul .txt" is cut to "nul ", trimmed to "nul" and raised to "NUL",
// which matches. Only ASCII letters are raised, which is enough for the names in the set.
bool IsDeviceName(std::string_view component) {
    // The part before the first dot decides ("nul.txt" is the device NUL on Windows).
    std::string base(component.substr(0, component.find('.')));
    // Blanks before the dot have to go too, or "con .txt" would pass as a different name from
    // "con".
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    static const std::set<std::string> fixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (fixed.contains(base)) {
        return true;
    }
    // Exactly four characters with a final digit: "COM1" and "LPT9" match, while "COM10" has five
    // characters and is an ordinary name.
    if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
        base[3] >= '0' && base[3] <= '9') {
        return true;
    }
    return false;
}

std::string UniqueSuffix() {
    return TAVPLMCSAClientUtils::GenerateTransactionUID().SubString(0, 12).str();
}

// The temporary name beside a target: ".{name}.{uid}.part".
fs::path Beside(const fs::path& target) {
    return target.parent_path() /
           ("." + target.filename().string() + "." + UniqueSuffix() + ".part");
}

// Key for comparing names without regard to case. It serves lookups only; entries keep their
// original spelling in the archive and on disk.
std::string LowerKey(const std::string& name) {
    return KORUnicodeString(name).ToLower().str();
}

// libzip calls this while zip_close writes; a non-zero result makes it stop. An exception must not
// travel through libzip's C frames, so a check that throws counts as a request to cancel.
int CancelTrampoline(zip_t*, void* user) {
    auto* check = static_cast<std::function<bool()>*>(user);
    try {
        return (*check && (*check)()) ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

// Everything that belongs to one open archive. It lives on the heap behind a unique_ptr, so its
// address stays the same when Close moves the pointer out of m_state, and libzip's pointer to
// cancel stays valid.
struct KORSysZipFile::State {
    // Owned here until zip_close succeeds or zip_discard is called. Both free the handle, so it
    // has to be set to null right afterwards or Drop would free it a second time.
    zip_t* archive = nullptr;
    bool writing = false;
    fs::path target;
    // Empty means there is nothing to delete. It is cleared when the file could not be created and
    // again after the final rename.
    fs::path temp;
    // Number of entries added successfully; zero sends Close down its separate path for an empty
    // archive.
    std::int64_t entries = 0;
    // Lower-case entry names already added (writing).
    std::set<std::string> names;
    // Bytes of AddBuffer entries, alive until the archive is written.
    std::list<std::string> buffers;
    // The cancel check handed to libzip (its address must stay put).
    std::function<bool()> cancel;

    ~State() { Drop(); }
    // Undoes whatever is unfinished. The handle goes first, because libzip may still hold the
    // temporary file open, and only then is the file removed. When reading, writing is false and
    // nothing on disk is touched.
    void Drop() {
        if (archive) {
            zip_discard(archive);
            archive = nullptr;
        }
        if (writing && !temp.empty()) {
            std::error_code ec;
            fs::remove(temp, ec);
        }
    }
};

KORSysZipFile::KORSysZipFile() = default;

// Defined here and not in the header because unique_ptr needs the complete State to destroy it.
// Destroying an object that is still open for writing drops the archive; only Close produces the
// target.
KORSysZipFile::~KORSysZipFile() = default;

// Stores the cause for GetLastError, traces it and hands hr back, so that a caller can fail in a
// single return statement.
HRESULT KORSysZipFile::Fail(HRESULT hr, const KORUnicodeString& cause) {
    m_error = cause;
    g_traceDetails.Trace(" KORSysZipFile: %s", cause.c_str());
    return hr;
}

bool KORSysZipFile::IsOpen() const {
    return m_state && m_state->archive;
}

// Zero or a negative value selects the default and does not switch the limit off: (0, 50) gives 64
// GiB and 50 entries.
void KORSysZipFile::SetExtractLimits(std::int64_t maxBytes, std::int64_t maxEntries) {
    m_maxBytes = maxBytes > 0 ? maxBytes : DefaultMaxExtractBytes;
    m_maxEntries = maxEntries > 0 ? maxEntries : DefaultMaxEntries;
}

// OpenZip copies the check into the State, so for writing it must be set before the archive is
// opened. ExtractAll asks m_cancel directly and therefore sees a later change.
void KORSysZipFile::SetCancelCheck(std::function<bool()> check) {
    m_cancel = std::move(check);
}

// Checks the name as plain text, without touching the file system, so the answer is the same on
// every platform. On false, normalized is left empty. "a\b/" yields "a/b", while "a//" loses one
// slash, becomes "a/" and fails on the empty last component. AddSource applies the same rule when
// writing.
bool KORSysZipFile::IsSafeEntryName(std::string_view name, std::string& normalized) {
    normalized.clear();
    if (name.empty() || name.size() > 4096) {
        return false;
    }
    // Tested before the backslashes are converted, so both spellings of a leading separator are
    // covered here.
    if (name.front() == '/' || name.front() == '\\') {
        return false; // absolute, or a UNC path
    }
    std::string text(name);
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
        // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and
        // would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    // A folder entry ends in '/': that one trailing separator is not a component.
    if (text.back() == '/') {
        text.pop_back();
        if (text.empty()) {
            return false;
        }
    }
    // Walks the components from left to right. For "a/b" the first pass sees "a" with end 1, the
    // second starts at 2, finds no further slash, checks "b" and leaves the loop.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('/', start);
        const std::string_view component =
            std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
        // An empty component comes from two separators in a row. ".." is refused even where it
        // would cancel out, as in "a/../b".
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        if (component.find(':') != std::string_view::npos) {
            return false; // drive letters and alternate data streams
        }
        if (component.back() == '.' || component.back() == ' ') {
            return false; // Windows drops them, so "a." and "a" are one file
        }
        if (IsDeviceName(component)) {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    normalized = std::move(text);
    return true;
}

// The new State stays local until the archive is open, so a failed call leaves the object closed
// and the local destructor cleans up.
HRESULT KORSysZipFile::OpenZip(const KORUnicodeString& path, unsigned mode, unsigned) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "KORSysZipFile::OpenZip");
    try {
        m_error.Clear();
        if (IsOpen()) {
            return step.Return(Fail(E_INVALIDARG, "an archive is already open"));
        }
        if (path.IsEmpty()) {
            return step.Return(Fail(E_INVALIDARG, "no archive path"));
        }
        auto state = std::make_unique<State>();
        state->target = fs::path(path.str());
        if (mode == ModeWrite) {
            state->writing = true;
            const fs::path parent = state->target.parent_path();
            std::error_code ec;
            if (!parent.empty() && !fs::is_directory(parent, ec)) {
                return step.Return(Fail(E_FAIL, "the folder of the archive does not exist: " +
                                                    KORUnicodeString(parent.string())));
            }
            if (fs::is_directory(state->target, ec)) {
                return step.Return(Fail(E_FAIL, "a folder has the archive's name: " + path));
            }
            // Set before zip_open so that Drop knows the name. libzip puts the file there only
            // when the archive is closed, so the added entries leave the target alone until then.
            state->temp = Beside(state->target);
            int error = 0;
            state->archive = zip_open(state->temp.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
            if (!state->archive) {
                // With ZIP_EXCL the call fails when the name is already taken. Clearing temp keeps
                // Drop from deleting a file this object did not create.
                state->temp.clear();
                return step.Return(Fail(E_FAIL, "cannot create the archive " + path));
            }
        } else if (mode == ModeRead) {
            int error = 0;
            state->archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
            if (!state->archive) {
                // zip_open returned no handle to ask for an error text, so the text is built from
                // the bare error code. It is fetched before zip_error_fini, which releases what
                // the detail holds.
                zip_error_t detail;
                zip_error_init_with_code(&detail, error);
                const KORUnicodeString why(zip_error_strerror(&detail));
                zip_error_fini(&detail);
                return step.Return(Fail(E_FAIL, "cannot open the archive " + path +
                                                    " (not a complete zip file: " + why + ")"));
            }
        } else {
            return step.Return(Fail(E_INVALIDARG, "unknown open mode"));
        }
        m_state = std::move(state);
        if (m_cancel) {
            // libzip gets the address of the copy inside the State, not of m_cancel, which
            // SetCancelCheck can replace at any time. The null argument is the function that would
            // free the user data; the State owns it, so none is needed.
            m_state->cancel = m_cancel;
            zip_register_cancel_callback_with_state(m_state->archive, CancelTrampoline, nullptr,
                                                    &m_state->cancel);
        }
        return step.Return(S_OK);
    } catch (...) {
        return step.Return(Fail(E_OUTOFMEMORY, "out of memory"));
    }
}

// Takes over the source in every case: it is freed here until zip_file_add succeeds, and from then
// on the archive owns it. Callers must not free it themselves. Expects an archive open for
// writing, which AddFileAs and AddBuffer check first.
HRESULT KORSysZipFile::AddSource(const KORUnicodeString& entryName, void* sourcePtr, int level) {
    auto* source = static_cast<zip_source_t*>(sourcePtr);
    std::string normalized;
    // The name must already be in its normalized form. "a\b" would become "a/b" and "dir/" would
    // become "dir", so both are refused and not silently changed; folder entries therefore cannot
    // be added.
    if (!IsSafeEntryName(entryName.view(), normalized) || normalized != entryName.str()) {
        zip_source_free(source);
        return Fail(E_INVALIDARG, "invalid entry name \"" + entryName + "\"");
    }
    const std::string key = LowerKey(normalized);
    if (m_state->names.contains(key)) {
        zip_source_free(source);
        return Fail(E_FAIL, "two entries are named \"" + entryName + "\"");
    }
    const zip_int64_t index =
        zip_file_add(m_state->archive, normalized.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A failed zip_file_add leaves the source with the caller, so it still has to be freed
        // here. After a success this call would be a double free.
        zip_source_free(source);
        return Fail(E_FAIL, "cannot add \"" + entryName +
                                "\": " + KORUnicodeString(zip_strerror(m_state->archive)));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    // Level 0 or below stores the bytes unchanged. Higher values are capped, so 12 is handled as
    // 9.
    const zip_int32_t method = level <= 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    const zip_uint32_t flags = level <= 0 ? 0 : static_cast<zip_uint32_t>(std::min(level, 9));
    if (zip_set_file_compression(m_state->archive, entry, method, flags) != 0) {
        return Fail(E_FAIL, "cannot set the compression of \"" + entryName + "\"");
    }
    m_state->names.insert(key);
    ++m_state->entries;
    return S_OK;
}

HRESULT KORSysZipFile::AddFileAs(const KORUnicodeString& file, const KORUnicodeString& entryName,
                                 int level) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "KORSysZipFile::AddFile");
    try {
        m_error.Clear();
        if (!IsOpen() || !m_state->writing) {
            return step.Return(Fail(E_INVALIDARG, "no archive open for writing"));
        }
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is accepted, while folders,
        // pipes and devices are refused.
        if (file.IsEmpty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return step.Return(Fail(E_FAIL, "not a readable file: " + file));
        }
        // Opens the file once only to find out whether it can be read. A permission problem is
        // then reported for this file now and not later by Close. The file has to stay in place
        // until Close has run.
        FilePtr probe(std::fopen(file.c_str(), "rb"));
        if (!probe) {
            return step.Return(Fail(E_FAIL, "not a readable file: " + file));
        }
        probe.reset();
        // The file is opened again and read while Close writes the archive.
        zip_source_t* source = zip_source_file(m_state->archive, file.c_str(), 0, 0);
        if (!source) {
            return step.Return(Fail(E_FAIL, "cannot read " + file));
        }
        return step.Return(AddSource(entryName, source, level));
    } catch (...) {
        return step.Return(Fail(E_OUTOFMEMORY, "out of memory"));
    }
}

// Derives the entry name by cutting baseFolder off the front of file, then leaves the work to
// AddFileAs. With "/data/in/a/b.txt" and "/data/in/", the base is trimmed to "/data/in" and the
// entry becomes "a/b.txt". The comparison is textual and case-sensitive, so both arguments must
// spell the folder the same way.
HRESULT KORSysZipFile::AddFile(const KORUnicodeString& file, const KORUnicodeString& baseFolder,
                               int, int level, int) {
    try {
        std::string path = file.str();
        std::string base = baseFolder.str();
        if (base.empty()) {
            const auto slash = path.find_last_of("/\\");
            base = slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
        // Stops at one character so that the root "/" survives.
        while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) {
            base.pop_back();
        }
        std::string relative;
        if (base.empty()) {
            // A matching prefix is not enough; the next character must be a separator. For base
            // "/data/in" and file "/data/input/x" the character at index 8 is 'p', so the file is
            // refused. The root already ends in its separator and is let through separately.
            relative = path;
        } else if (path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
                   (path[base.size()] == '/' || path[base.size()] == '\\' || base == "/")) {
            relative = path.substr(base == "/" ? 1 : base.size() + 1);
        } else {
            return Fail(E_INVALIDARG, "the file " + file + " is not inside " + baseFolder);
        }
        for (char& c : relative) {
            if (c == '\\') {
                c = '/';
            }
        }
        return AddFileAs(file, KORUnicodeString(relative), level);
    } catch (...) {
        return Fail(E_OUTOFMEMORY, "out of memory");
    }
}

HRESULT KORSysZipFile::AddBuffer(const KORUnicodeString& entryName, std::string_view bytes,
                                 int level) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "KORSysZipFile::AddBuffer");
    try {
        m_error.Clear();
        if (!IsOpen() || !m_state->writing) {
            return step.Return(Fail(E_INVALIDARG, "no archive open for writing"));
        }
        // A list keeps its elements where they are as it grows. A vector would move the strings,
        // and short ones hold their bytes inside the string object, so pointers given to libzip
        // earlier would dangle.
        const std::string& kept = m_state->buffers.emplace_back(bytes);
        // The final 0 tells libzip not to free the bytes; the State keeps them until after the
        // archive is closed or discarded.
        zip_source_t* source = zip_source_buffer(m_state->archive, kept.data(), kept.size(), 0);
        if (!source) {
            return step.Return(Fail(E_OUTOFMEMORY, "out of memory"));
        }
        return step.Return(AddSource(entryName, source, level));
    } catch (...) {
        return step.Return(Fail(E_OUTOFMEMORY, "out of memory"));
    }
}

HRESULT KORSysZipFile::GetEntryNames(std::vector<KORUnicodeString>& names) {
    names.clear();
    if (!IsOpen() || m_state->writing) {
        return Fail(E_INVALIDARG, "no archive open for reading");
    }
    try {
        const zip_int64_t count = zip_get_num_entries(m_state->archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(m_state->archive, static_cast<zip_uint64_t>(i), 0);
            // A name that cannot be read becomes an empty string, so position i in the list still
            // stands for entry i of the archive.
            names.emplace_back(name ? name : "");
        }
        return S_OK;
    } catch (...) {
        return Fail(E_OUTOFMEMORY, "out of memory");
    }
}

void KORSysZipFile::Discard() {
    // Destroying the State does the work through Drop. Without an open archive nothing happens.
    m_state.reset();
}

HRESULT KORSysZipFile::Close() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "KORSysZipFile::Close");
    if (!m_state) {
        return step.Return(S_OK);
    }
    // Taking the State out first leaves the object closed whatever the result, so a failed Close
    // cannot be repeated on the same archive. The local pointer then cleans up on each return
    // below.
    std::unique_ptr<State> state = std::move(m_state);
    if (!state->writing) {
        return step.Return(S_OK);
    }
    try {
        m_error.Clear();
        std::error_code ec;
        if (state->entries == 0) {
            // The handle is given up before the same path is written by hand, and set to null so
            // that Drop does not discard it again.
            zip_discard(state->archive);
            state->archive = nullptr;
            FilePtr out(std::fopen(state->temp.c_str(), "wb"));
            // The conditions run in order. release comes just before fclose because fclose gives
            // up the stream even when it fails, and the deleter must not close it twice. Its
            // result is checked since buffered bytes may reach the disk only at that point.
            if (!out ||
                std::fwrite(kEmptyArchive.data(), 1, kEmptyArchive.size(), out.get()) !=
                    kEmptyArchive.size() ||
                std::fclose(out.release()) != 0) {
                return step.Return(Fail(E_FAIL, "cannot write the archive " +
                                                    KORUnicodeString(state->target.string())));
            }
        } else if (zip_close(state->archive) != 0) {
            // The check is asked a second time to tell a cancellation from a write error, so it
            // should keep answering true once it has asked to stop.
            const bool cancelled = state->cancel && state->cancel();
            const KORUnicodeString why(zip_strerror(state->archive));
            // state's destructor discards the archive and removes the temporary file.
            if (cancelled) {
                return step.Return(Fail(E_PLMCSA_CANCELLED, "writing the archive was cancelled"));
            }
            return step.Return(Fail(E_FAIL, "cannot write the archive " +
                                                KORUnicodeString(state->target.string()) + ": " +
                                                why));
        } else {
            // A successful zip_close has already freed the handle.
            state->archive = nullptr;
        }
        // Only a complete archive gets this far. An older file under the target name is replaced
        // by the rename.
        fs::rename(state->temp, state->target, ec);
        if (ec) {
            return step.Return(Fail(E_FAIL, "cannot move the archive into place: " +
                                                KORUnicodeString(state->target.string())));
        }
        // The name is no longer ours after the rename, so the destructor must not try to remove
        // it.
        state->temp.clear();
        return step.Return(S_OK);
    } catch (...) {
        return step.Return(Fail(E_OUTOFMEMORY, "out of memory"));
    }
}

// Runs in three stages: check the entries, unpack them into a temporary folder, swap that folder
// in for the target. count stays 0 unless the last stage succeeds.
HRESULT KORSysZipFile::ExtractAll(const KORUnicodeString& folder, unsigned, std::int64_t& count) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "KORSysZipFile::ExtractAll");
    count = 0;
    try {
        m_error.Clear();
        if (!IsOpen() || m_state->writing) {
            return step.Return(Fail(E_INVALIDARG, "no archive open for reading"));
        }
        if (folder.IsEmpty()) {
            return step.Return(Fail(E_INVALIDARG, "no target folder"));
        }
        zip_t* archive = m_state->archive;

        // Every entry is checked before anything is written.
        struct Entry {
            zip_uint64_t index;
            std::string path;
            bool folder;
        };
        std::vector<Entry> entries;
        // Lower-case keys of the files and folders seen so far, including folders that appear only
        // as the front part of a longer name. Together they reveal clashes whatever the order of
        // the entries.
        std::set<std::string> files;
        std::set<std::string> folders;
        const zip_int64_t total = zip_get_num_entries(archive, 0);
        if (total < 0 || total > m_maxEntries) {
            return step.Return(Fail(E_FAIL, "the archive holds more than " +
                                                KORUnicodeString::FromInt64(m_maxEntries) +
                                                " entries"));
        }
        std::int64_t declared = 0;
        for (zip_int64_t i = 0; i < total; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(archive, index, 0, &st) != 0 || !st.name) {
                return step.Return(Fail(E_FAIL, "entry " + KORUnicodeString::FromInt64(i + 1) +
                                                    " of the archive cannot be read"));
            }
            const std::string raw(st.name);
            const KORUnicodeString label = "entry \"" + KORUnicodeString(raw) + "\"";
            std::string path;
            if (!IsSafeEntryName(raw, path)) {
                return step.Return(Fail(E_FAIL, label + " would be written outside the folder "
                                                        "or under a name that is not allowed"));
            }
            // Taken from the raw name, because the normalized path has lost its trailing
            // separator. raw cannot be empty here, since IsSafeEntryName refuses an empty name.
            const bool isFolder = raw.back() == '/' || raw.back() == '\\';
            zip_uint8_t opsys = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0 &&
                opsys == ZIP_OPSYS_UNIX) {
                // For entries made on Unix the upper 16 bits hold the file mode. A mode of 0120777
                // there gives the type 0120000, a symbolic link, and is refused. Type 0 means no
                // type was recorded and is accepted.
                const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
                if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                    return step.Return(Fail(E_FAIL, label + " is a link or a special file"));
                }
                if (type == S_IFDIR && !isFolder) {
                    return step.Return(Fail(E_FAIL, label + " is a folder without '/'"));
                }
            }
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
                return step.Return(Fail(E_FAIL, label + " is encrypted"));
            }
            const std::string key = LowerKey(path);
            // A folder may be listed repeatedly, or after entries inside it, but its name must not
            // belong to a file. A file's name must be new among both files and folders.
            if (isFolder) {
                if (files.contains(key)) {
                    return step.Return(Fail(E_FAIL, label + " is both a file and a folder"));
                }
                folders.insert(key);
            } else {
                if (files.contains(key) || folders.contains(key)) {
                    return step.Return(Fail(E_FAIL, label + " appears twice"));
                }
                files.insert(key);
                if (st.valid & ZIP_STAT_SIZE) {
                    // One declared size counts for at most half the range of int64. The sum is
                    // compared with the limit after each entry, so adding one more cannot overflow
                    // as long as the limit itself is no more than that half.
                    declared += static_cast<std::int64_t>(
                        std::min<zip_uint64_t>(st.size, static_cast<zip_uint64_t>(INT64_MAX / 2)));
                }
            }
            // Every leading part of the path is a folder.
            for (std::size_t at = key.find('/'); at != std::string::npos;
                 at = key.find('/', at + 1)) {
                // For "a/b/c.txt" this yields "a" and then "a/b". If "a" was listed earlier as a
                // file, the archive is refused.
                const std::string parent = key.substr(0, at);
                if (files.contains(parent)) {
                    return step.Return(Fail(E_FAIL, label + " lies below a file of the archive"));
                }
                folders.insert(parent);
            }
            if (!isFolder && folders.contains(key)) {
                return step.Return(Fail(E_FAIL, label + " is both a file and a folder"));
            }
            if (declared > m_maxBytes) {
                return step.Return(Fail(E_FAIL, "the archive unpacks to more than " +
                                                    KORUnicodeString::FromInt64(m_maxBytes) +
                                                    " bytes"));
            }
            entries.push_back({index, path, isFolder});
        }

        // The target: absent or an empty folder.
        fs::path target(folder.str());
        // "out/" has no file name part, so Beside would have nothing to build on; its parent path
        // is "out". The root check ends the loop for "/", whose parent is itself.
        while (target.has_filename() == false && target.has_parent_path() &&
               target != target.root_path()) {
            target = target.parent_path();
        }
        std::error_code ec;
        const bool existed = fs::exists(target, ec);
        if (existed) {
            if (!fs::is_directory(target, ec)) {
                return step.Return(Fail(E_FAIL, "the target is not a folder: " + folder));
            }
            if (!fs::is_empty(target, ec) || ec) {
                return step.Return(Fail(E_FAIL, "the target folder is not empty: " + folder));
            }
        } else if (target.has_parent_path()) {
            fs::create_directories(target.parent_path(), ec);
            if (ec) {
                return step.Return(
                    Fail(E_FAIL, "cannot create the folder " +
                                     KORUnicodeString(target.parent_path().string())));
            }
        }
        const fs::path temp = Beside(target);
        // create_directory returns false without an error when the folder already exists. That
        // counts as a failure too, because the files must go into a new folder.
        if (!fs::create_directory(temp, ec) || ec) {
            return step.Return(Fail(E_FAIL, "cannot create a folder beside " + folder));
        }
        // Removes the partial result on every early return and on exceptions. The file handles
        // below live in an inner scope and are closed before this runs, which matters on systems
        // that cannot delete open files.
        struct TempFolder {
            fs::path path;
            ~TempFolder() {
                if (!path.empty()) {
                    std::error_code ignored;
                    fs::remove_all(path, ignored);
                }
            }
        } guard{temp};

        std::vector<char> buffer(kChunk);
        // Counts real bytes across the whole archive, not per entry, independent of the declared
        // sizes.
        std::int64_t written = 0;
        std::int64_t filesWritten = 0;
        for (const Entry& entry : entries) {
            const fs::path out = temp / fs::path(entry.path);
            const KORUnicodeString label = "entry \"" + KORUnicodeString(entry.path) + "\"";
            if (entry.folder) {
                fs::create_directories(out, ec);
                if (ec) {
                    return step.Return(Fail(E_FAIL, "cannot create the folder of " + label));
                }
                continue;
            }
            // An archive need not list its folders, so the parents of a file are created when
            // needed; existing ones are no error.
            if (out.has_parent_path()) {
                fs::create_directories(out.parent_path(), ec);
                if (ec) {
                    return step.Return(Fail(E_FAIL, "cannot create the folder of " + label));
                }
            }
            EntryPtr in(zip_fopen_index(archive, entry.index, 0));
            if (!in) {
                return step.Return(Fail(
                    E_FAIL, label + " cannot be read: " + KORUnicodeString(zip_strerror(archive))));
            }
            // "x": the file must be new (the temporary folder is ours and fresh).
            FilePtr file(std::fopen(out.c_str(), "wbx"));
            if (!file) {
                return step.Return(Fail(E_FAIL, "cannot write " + label));
            }
            for (;;) {
                // Asked before each read, so even an empty file gives one chance to cancel.
                if (m_cancel && m_cancel()) {
                    return step.Return(Fail(E_PLMCSA_CANCELLED, "the extraction was cancelled"));
                }
                const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
                // libzip compares the checksum when it reaches the end of the entry, so a mismatch
                // shows up here as a negative result and not as the 0 that ends the loop.
                if (got < 0) {
                    return step.Return(Fail(
                        E_FAIL,
                        label + " is damaged: " + KORUnicodeString(zip_file_strerror(in.get()))));
                }
                if (got == 0) {
                    break;
                }
                written += got;
                // Tested before the chunk is written, so the bytes on disk do not exceed the
                // limit.
                if (written > m_maxBytes) {
                    return step.Return(Fail(E_FAIL, "the archive unpacks to more than " +
                                                        KORUnicodeString::FromInt64(m_maxBytes) +
                                                        " bytes"));
                }
                if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), file.get()) !=
                    static_cast<std::size_t>(got)) {
                    return step.Return(Fail(E_FAIL, "cannot write " + label + " (disk full?)"));
                }
            }
            // Closed by hand because a full disk may show only when the last buffered bytes are
            // flushed.
            if (std::fclose(file.release()) != 0) {
                return step.Return(Fail(E_FAIL, "cannot write " + label + " (disk full?)"));
            }
            ++filesWritten;
        }

        // The empty folder has to make room, since renaming onto an existing folder does not work
        // on every platform. If the rename then fails, an empty folder is created again.
        if (existed) {
            fs::remove(target, ec); // empty, checked above
            if (ec) {
                return step.Return(Fail(E_FAIL, "cannot replace the empty folder " + folder));
            }
        }
        fs::rename(temp, target, ec);
        if (ec) {
            if (existed) {
                std::error_code ignored;
                fs::create_directory(target, ignored);
            }
            return step.Return(Fail(E_FAIL, "cannot move the extracted files to " + folder));
        }
        // The temporary folder now carries the target's name; an empty path tells the guard that
        // there is nothing left to remove.
        guard.path.clear();
        count = filesWritten;
        step.Trace(" %lld file(s), %lld byte(s) extracted", static_cast<long long>(count),
                   static_cast<long long>(written));
        return step.Return(S_OK);
    } catch (...) {
        return step.Return(Fail(E_OUTOFMEMORY, "out of memory"));
    }
}
