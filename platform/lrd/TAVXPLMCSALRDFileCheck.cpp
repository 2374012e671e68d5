/*
 * Decides whether a file still equals its local record, reading its content only when size and
 * time do not settle it. Stat gives the file's state and DecideByStamp compares it with the
 * record; a null answer leaves the decision to the hash. Such paths are collected with
 * AddFileToHash, hashed together by HashFiles and then judged by DecideByHash, which needs that
 * order. Doubt counts as modified.
 */
#include "lrd/TAVXPLMCSALRDFileCheck.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "hash/TAVPLMCSAFileHashMultiThread.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"

#include <charconv>
#include <string_view>

#include <sys/stat.h>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// A number's decimal text, as KORUnicodeString::FromInt64 writes it, without an allocation.
class Decimal {
public:
    // An int64 takes at most 20 characters with its sign, so the buffer is large enough. to_chars
    // writes no terminating null, hence the kept length.
    explicit Decimal(std::int64_t value) {
        m_length = static_cast<std::size_t>(
            std::to_chars(m_digits, m_digits + sizeof m_digits, value).ptr - m_digits);
    }
    std::string_view view() const { return {m_digits, m_length}; }

private:
    char m_digits[24];
    std::size_t m_length = 0;
};

} // namespace

TAVXPLMCSALRDFileCheck::FileState TAVXPLMCSALRDFileCheck::Stat(const KORUnicodeString& path) {
    FileState state{false, -1, -1};
    struct stat info {};
    // A directory or other non-regular file counts as not on disk, with size and time left at -1.
    if (path.IsEmpty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return state;
    }
    state.onDisk = true;
    // Whole nanoseconds: 5 s and 7 ns give 5000000007.
    state.modificationTime =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    state.size = static_cast<std::int64_t>(info.st_size);
    return state;
}

const char* TAVXPLMCSALRDFileCheck::DecideByStamp(const TAVXIPLMCSALRDObject_var& record,
                                                  const FileState& state) {
    if (!record) {
        return TAVXPLMCSALRDConstants::StatusModified;
    }
    return DecideByStamp(record->GetObjectChangeStamp().view(), record->GetFileSize().view(),
                         !record->GetHashCode().IsEmpty(), state);
}

// Compares decimal texts, not numbers. With size 100, a record of "90" means modified at once;
// with "100" an equal stamp means unchanged, and a different one gives null if the record has a
// hash. An empty recorded size skips the size test.
const char* TAVXPLMCSALRDFileCheck::DecideByStamp(std::string_view recordStamp,
                                                  std::string_view recordSize, bool recordHasHash,
                                                  const FileState& state) {
    if (!state.onDisk) {
        return TAVXPLMCSALRDConstants::StatusModified;
    }
    if (!recordSize.empty() && recordSize != Decimal(state.size).view()) {
        // Another size is another content: nothing to read.
        return TAVXPLMCSALRDConstants::StatusModified;
    }
    if (!recordStamp.empty() && recordStamp == Decimal(state.modificationTime).view()) {
        return TAVXPLMCSALRDConstants::StatusUnchanged;
    }
    return recordHasHash ? nullptr : TAVXPLMCSALRDConstants::StatusModified;
}

void TAVXPLMCSALRDFileCheck::AddFileToHash(const KORUnicodeString& path) {
    // The set compares the path text exactly, so the same path is queued once.
    if (m_seen.insert(path.str()).second) {
        m_paths.Append(path);
    }
}

HRESULT TAVXPLMCSALRDFileCheck::HashFiles() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALRDFileCheck::HashFiles");
    // Results of an earlier call are dropped, while the queued paths stay queued.
    m_hashes = KORStringDictionary(53);
    if (m_paths.Size() == 0) {
        return step.Return(S_OK);
    }
    step.Trace("Hashing %zu files whose time differs from their record.", m_paths.Size());
    TAVPLMCSAFileHashMultiThread hasher;
    const HRESULT hr = hasher.GetfilePathMD5HashCodeDico(m_paths, m_hashes);
    if (FAILED(hr)) {
        step.Trace(" Failed to hash the files; they count as modified.");
        // Partial results of a failed run are dropped, so DecideByHash finds no hash for any path.
        // After S_FALSE the hashes that were made are kept.
        m_hashes = KORStringDictionary(53);
    } else if (hr == S_FALSE) {
        step.Trace("Some files could not be read; they count as modified.");
    }
    return step.Return(S_OK);
}

// The path must be the same text as the one queued, since it is the lookup key. Letter case of the
// hash does not matter: "AB12" equals "ab12".
const char* TAVXPLMCSALRDFileCheck::DecideByHash(const KORUnicodeString& path,
                                                 const KORUnicodeString& recordHash) const {
    const KORUnicodeString* hash = m_hashes.Lookup(path);
    if (!hash || hash->IsEmpty() || recordHash.IsEmpty() ||
        !hash->EqualsIgnoreCase(recordHash.Trim())) {
        return TAVXPLMCSALRDConstants::StatusModified;
    }
    return TAVXPLMCSALRDConstants::StatusUnchanged;
}
