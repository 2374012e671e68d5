#include "lrd/TAVXPLMCSALRDFileCheck.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "hash/TAVPLMCSAFileHashMultiThread.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string_view>
#include <thread>

#include <sys/stat.h>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// A number's decimal text, as KORUnicodeString::FromInt64 writes it, without an allocation.
class Decimal {
public:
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
    if (path.IsEmpty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return state;
    }
    state.onDisk = true;
    state.modificationTime =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    state.size = static_cast<std::int64_t>(info.st_size);
    return state;
}

void TAVXPLMCSALRDFileCheck::ProbeAll(std::vector<Probe>& probes) {
    std::atomic<std::size_t> next{0};
    auto work = [&probes, &next] {
        for (std::size_t i = next++; i < probes.size(); i = next++) {
            Probe& probe = probes[i];
            if (!probe.folder || !probe.fileName ||
                FAILED(TAVXPLMCSALRDRecordFile::GetRecordPath(*probe.folder, *probe.fileName,
                                                              probe.recordPath))) {
                probe.recordPath.Clear();
                continue;
            }
            TAVXIPLMCSALRDObject_var record = TAVXPLMCSALRDObject::Create();
            probe.readResult = TAVXPLMCSALRDRecordFile::Read(probe.recordPath, record);
            if (probe.readResult == S_OK) {
                probe.record = record;
            }
            probe.file = probe.filePath ? Stat(*probe.filePath) : FileState{false, -1, -1};
        }
    };
    // A thread per 256 objects, at most MaxProbeThreads; the caller's thread is one of them.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted =
        std::min<std::size_t>({MaxProbeThreads, hardware, probes.size() / 256 + 1});
    std::vector<std::thread> threads;
    try {
        for (std::size_t t = 1; t < wanted; ++t) {
            threads.emplace_back(work);
        }
    } catch (...) {
        // Fewer threads: the ones started and this one do the work.
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
}

const char* TAVXPLMCSALRDFileCheck::DecideByStamp(const TAVXIPLMCSALRDObject_var& record,
                                                  const FileState& state) {
    if (!record || !state.onDisk) {
        return TAVXPLMCSALRDConstants::StatusModified;
    }
    const KORUnicodeString size = record->GetFileSize();
    if (!size.IsEmpty() && size.view() != Decimal(state.size).view()) {
        // Another size is another content: nothing to read.
        return TAVXPLMCSALRDConstants::StatusModified;
    }
    const KORUnicodeString stamp = record->GetObjectChangeStamp();
    if (!stamp.IsEmpty() && stamp.view() == Decimal(state.modificationTime).view()) {
        return TAVXPLMCSALRDConstants::StatusUnchanged;
    }
    return record->GetHashCode().IsEmpty() ? TAVXPLMCSALRDConstants::StatusModified : nullptr;
}

void TAVXPLMCSALRDFileCheck::AddFileToHash(const KORUnicodeString& path) {
    if (m_seen.insert(path.str()).second) {
        m_paths.Append(path);
    }
}

HRESULT TAVXPLMCSALRDFileCheck::HashFiles() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALRDFileCheck::HashFiles");
    m_hashes = KORStringDictionary(53);
    if (m_paths.Size() == 0) {
        return step.Return(S_OK);
    }
    step.Trace("Hashing %zu files whose time differs from their record.", m_paths.Size());
    TAVPLMCSAFileHashMultiThread hasher;
    const HRESULT hr = hasher.GetfilePathMD5HashCodeDico(m_paths, m_hashes);
    if (FAILED(hr)) {
        step.Trace(" Failed to hash the files; they count as modified.");
        m_hashes = KORStringDictionary(53);
    } else if (hr == S_FALSE) {
        step.Trace("Some files could not be read; they count as modified.");
    }
    return step.Return(S_OK);
}

const char* TAVXPLMCSALRDFileCheck::DecideByHash(const KORUnicodeString& path,
                                                 const KORUnicodeString& recordHash) const {
    const KORUnicodeString* hash = m_hashes.Lookup(path);
    if (!hash || hash->IsEmpty() || recordHash.IsEmpty() ||
        !hash->EqualsIgnoreCase(recordHash.Trim())) {
        return TAVXPLMCSALRDConstants::StatusModified;
    }
    return TAVXPLMCSALRDConstants::StatusUnchanged;
}
