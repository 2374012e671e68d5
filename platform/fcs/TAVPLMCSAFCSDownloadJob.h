// One file from the FCS: GET {url} (the location URL with "__fcs__jobTicket" and "file" in its
// query) into the local path target.
//
// The bytes go to a new hidden file beside the target (".{name}.{uid}.part", created by this
// job, never an existing one), hashed as they arrive. When the transfer breaks off after some
// bytes (a dropped connection, a body cut short, a stall) the job asks again for the rest with
// "Range: bytes={received}-" as long as that partial file is still the one it wrote (same file,
// same size), up to MaxAttempts requests in all; an answer that ignores the range (200) starts
// the file over. When the answer is complete:
//   - the size must equal the expected size when one is given, and the size the answer
//     announced (Content-Length, or the total of Content-Range);
//   - the MD5 of the bytes must equal the expected MD5 when one is given (letter case ignored);
//   - the file is renamed over the target (atomically replacing an older file of that name);
//     when it replaces one, its bytes are forced to the disk first (fdatasync), so a crash
//     never leaves an empty or partial file where the user's file was.
// Any failure (HTTP status other than 200/206, transport failure after the last attempt, a
// wrong size or MD5, a write error, cancellation) removes the partial file: the target keeps
// its older content byte for byte, or stays absent, and no temporary file is left. The target's
// folder must exist. Causes name the file, never the URL's query (it holds the ticket).
//
// A fresh target (a staging name of the caller's that no file has and only this job uses) is
// itself the partial file: created new (a file of that name fails the job), checked the same
// way, kept when whole and removed otherwise; nothing is renamed.
#pragma once

#include "fcs/TAVPLMCSAFCSJob.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

class TAVPLMCSAFCSDownloadJob : public TAVPLMCSAFCSJob {
public:
    static constexpr int MaxAttempts = 4;
    // No overall limit that would cut a large download: a stalled one ends by the low-speed
    // limit of the client's settings (and is then resumed).
    static constexpr long RequestTimeoutMs = 24L * 60L * 60L * 1000L;

    // expectedSize < 0 and an empty expectedMd5: not known, not checked.
    TAVPLMCSAFCSDownloadJob(const KORUnicodeString& url, const KORUnicodeString& target,
                            std::int64_t expectedSize = -1,
                            const KORUnicodeString& expectedMd5 = KORUnicodeString(),
                            bool freshTarget = false);
    // The same for one file of a ticket: the URL is BuildUrl(locationUrl, ticket, storedName)
    // with ticketUrl = BuildUrl(locationUrl, ticket, ""), which the jobs of one ticket share
    // instead of each holding the ticket text.
    TAVPLMCSAFCSDownloadJob(std::shared_ptr<const KORUnicodeString> ticketUrl,
                            const KORUnicodeString& storedName, const KORUnicodeString& target,
                            std::int64_t expectedSize, const KORUnicodeString& expectedMd5,
                            bool freshTarget);

    std::int64_t GetBytes() const override { return m_expectedSize > 0 ? m_expectedSize : 0; }
    std::int64_t GetFileCount() const override { return 1; }
    KORUnicodeString GetLabel() const override;
    HRESULT Run(const KORHttpClient& client, const CancelCheck& cancel, const Progress& progress,
                KORUnicodeString& cause) noexcept override;

    const KORUnicodeString& GetTarget() const { return m_target; }
    // After a success: the bytes written and their MD5 (lower-case hex).
    std::int64_t GetWrittenSize() const { return m_written; }
    const KORUnicodeString& GetWrittenMd5() const { return m_md5; }
    // The same, handed over once the job is over (its texts move into the per-file result).
    KORUnicodeString TakeTarget() { return std::move(m_target); }
    KORUnicodeString TakeWrittenMd5() { return std::move(m_md5); }
    // Requests sent (1 without a resume).
    int GetAttempts() const { return m_attempts; }

    // {locationUrl}?__fcs__jobTicket={enc ticket}&file={enc storedName} ("&" when the URL has a
    // query already; no "file" when storedName is empty).
    static KORUnicodeString BuildUrl(const KORUnicodeString& locationUrl,
                                     const KORUnicodeString& ticket,
                                     const KORUnicodeString& storedName);

    // Tests: the n-th write to a download file of this process from now on fails (a write,
    // the flush or the rename; 0 turns it off). Counts across all jobs.
    static void FailNthWriteForTest(std::int64_t n);

private:
    HRESULT RunChecked(const KORHttpClient& client, const CancelCheck& cancel,
                       const Progress& progress, KORUnicodeString& cause);

    // The URL without the file (shared by the jobs of a ticket) and the file's stored name.
    KORUnicodeString Url() const;

    std::shared_ptr<const KORUnicodeString> m_ticketUrl;
    KORUnicodeString m_storedName;
    KORUnicodeString m_target;
    std::int64_t m_expectedSize;
    KORUnicodeString m_expectedMd5;
    bool m_freshTarget;
    std::int64_t m_written = 0;
    KORUnicodeString m_md5;
    int m_attempts = 0;
};
