// One unit of work of the transfer engine (TAVPLMCSAFCSTransferEngine): a download of one
// file, or the upload of one ticket's files in one request. It carries its own status, result
// and cause; the engine sets them around Run. A job is run once, by one thread.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"
#include "net/KORHttpClient.h"

#include <cstdint>
#include <functional>

class TAVPLMCSAFCSJob {
public:
    enum class Status {
        Pending,   // not started
        Running,   // on a worker
        Succeeded, // every file moved and checked
        Failed,    // see GetResult and GetCause
        Cancelled, // stopped by the cancel check, or never started after another job failed
    };

    // Asked several times a second while bytes move; true stops the job.
    using CancelCheck = std::function<bool()>;
    // The job's bytes moved so far and its files finished.
    using Progress = std::function<void(std::int64_t bytesDone, std::int64_t filesDone)>;

    virtual ~TAVPLMCSAFCSJob() = default;

    // Bytes the job moves (0 while unknown) and the number of files.
    virtual std::int64_t GetBytes() const = 0;
    virtual std::int64_t GetFileCount() const = 0;
    // What the job moves, for causes and the trace (file names, never a ticket or a query).
    virtual KORUnicodeString GetLabel() const = 0;

    // Does the work. Returns S_OK, E_PLMCSA_CANCELLED when cancel asked to stop, or a failure
    // with cause naming it. Never throws.
    virtual HRESULT Run(const KORHttpClient& client, const CancelCheck& cancel,
                        const Progress& progress, KORUnicodeString& cause) noexcept = 0;

    Status GetStatus() const { return m_status; }
    HRESULT GetResult() const { return m_result; }
    const KORUnicodeString& GetCause() const { return m_cause; }
    void SetOutcome(Status status, HRESULT result, const KORUnicodeString& cause) {
        m_status = status;
        m_result = result;
        m_cause = cause;
    }

    static const char* StatusName(Status status);

private:
    Status m_status = Status::Pending;
    HRESULT m_result = S_OK;
    KORUnicodeString m_cause;
};
