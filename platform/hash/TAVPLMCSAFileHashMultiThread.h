// MD5 hash codes of many files at once, computed on a pool of worker threads while the caller
// waits. Files are streamed through one fixed buffer per worker, so their size is not bounded
// by memory (files over 4 GiB are fine). A hasher is meant to be constructed per call.
#pragma once

#include "core/KORDictionary.h"
#include "core/KORResult.h"
#include "core/KORStringList.h"
#include "core/KORUnicodeString.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class TAVPLMCSAMD5Digest;

class TAVPLMCSAFileHashMultiThread {
public:
    // Asked between buffers; answering true stops the work. Never called by two threads at
    // the same time, but not necessarily on the caller's thread.
    using CancelCallback = std::function<bool()>;

    // Bytes read at a time, one buffer per worker, allocated once per worker and call.
    static constexpr std::size_t BufferSize = std::size_t{1} << 20;
    // Pool size when the machine decides: its hardware threads, at most this many.
    static constexpr unsigned DefaultMaxThreads = 16;
    // Upper bound of an explicitly requested pool size.
    static constexpr unsigned MaxThreads = 64;

    // threads == 0: one worker per hardware thread (at least 1, at most DefaultMaxThreads);
    // otherwise that many workers (at most MaxThreads). The calling thread is one of them.
    explicit TAVPLMCSAFileHashMultiThread(unsigned threads = 0);
    ~TAVPLMCSAFileHashMultiThread();
    TAVPLMCSAFileHashMultiThread(const TAVPLMCSAFileHashMultiThread&) = delete;
    TAVPLMCSAFileHashMultiThread& operator=(const TAVPLMCSAFileHashMultiThread&) = delete;

    unsigned GetThreadCount() const { return m_threads; }
    void SetCancelCallback(CancelCallback cancel) { m_cancel = std::move(cancel); }

    // Replaces the contents of hashes with one entry per file that could be read: the key is
    // the path exactly as given, the value the file's MD5 hash code in 32 lower-case hex
    // digits. Paths may separate components with "\" or "/". A path given twice (or in both
    // spellings) is read once. A path that is empty, missing, not a regular file or not
    // readable gets no entry. Entries follow the order of the paths.
    // S_OK: every path has an entry; S_FALSE: some have none; E_PLMCSA_CANCELLED: the cancel
    // callback asked to stop; E_OUTOFMEMORY / E_FAIL: the work could not be done. On a failure
    // hashes is left empty.
    HRESULT GetfilePathMD5HashCodeDico(const KORStringList& paths, KORStringDictionary& hashes);

    // Distinct files read by the last GetfilePathMD5HashCodeDico call (successful or not).
    std::size_t GetLastFileCount() const { return m_lastFileCount; }

    // The MD5 hash code of one file, read on the calling thread. size, when given, receives the
    // number of bytes hashed. Fails with TAVPLMCSAReadOnlyFile::FileNotFound, E_ACCESSDENIED,
    // E_INVALIDARG (empty path, not a regular file), TAVPLMCSAReadOnlyFile::ReadFault or E_FAIL.
    static HRESULT ComputeMD5(const KORUnicodeString& path, KORUnicodeString& hex,
                              std::int64_t* size = nullptr);

private:
    // Hashes one file with the given digest and buffer; cancel (may be empty) is asked before
    // every buffer.
    static HRESULT HashFile(const KORUnicodeString& path, TAVPLMCSAMD5Digest& digest,
                            unsigned char* buffer, const std::function<bool()>& cancel,
                            KORUnicodeString& hex, std::int64_t* size);

    unsigned m_threads = 1;
    CancelCallback m_cancel;
    std::size_t m_lastFileCount = 0;
};
