// The FCS client component (class name "TAVPLMCSAFCSClient").
//
// Transfer moves the files of every ticket of the ticket information, in the direction it
// names, through the transfer engine (TAVPLMCSAFCSTransferEngine: up to
// GetMaxConcurrentTransfers() at once, progress text, cancel check, first failure stops the
// rest). Every ticket is checked before anything moves: the file, stored-name and cadid lists
// of equal length (the format list empty or of that length too), a location URL and a ticket
// text, plain stored names.
//
// Upload (check-in): removes "FCS_CHECKIN_ERROR"; every local file must be a readable regular
// file. One job per ticket: one POST of its files (TAVPLMCSAFCSUploadJob), as plain "file"
// parts, or with the zip flag as one "zip" part. Each ticket's answer page becomes its upload
// text, its receipt its receipt, and the md5 per stored name its cadid-keyed map.
//
// Download (check-out): removes "FCS_CHECKOUT_ERROR"; every local path must be absolute, in an
// existing folder, and named by one file only. One job per file (TAVPLMCSAFCSDownloadJob), made
// when a worker takes it and gone once its result is handed on:
// GET {locationURL}?__fcs__jobTicket=..&file={stored name} into the local path, atomically
// (directly, with fresh local paths: TAVXPLMCSATicketInfo::SetFreshLocalPaths), checked
// against the expected size and md5 of its cadid when given. The stored name is the
// file's entry of the "qv" (stored name) list, or the local path's file name when that list is
// empty. The zip flag does not change a download.
//
// Results: S_OK when every file moved; otherwise E_FAIL (E_PLMCSA_CANCELLED when cancelled)
// with an entry under "FCS_CHECKIN_ERROR" / "FCS_CHECKOUT_ERROR" naming the first cause. In
// both directions the ticket information receives one result per file (GetFileResults), or, for
// a download with a result sink (TAVXPLMCSATicketInfo::SetFileResultSink), the sink receives
// each as soon as its file is over.
#pragma once

#include "fcs/TAVIPLMCSAFCSClient.h"
#include "fcs/TAVPLMCSAFCSJob.h"
#include "fcs/TAVPLMCSAFCSTransferEngine.h"
#include "net/KORHttpSettings.h"

#include <mutex>
#include <vector>

class TAVPLMCSAFCSClient : public TAVIPLMCSAFCSClient {
    KOR_DECLARE_COMPONENT(TAVPLMCSAFCSClient)
public:
    static constexpr std::size_t DefaultMaxConcurrentTransfers = 4;

    TAVPLMCSAFCSClient();

    HRESULT SetZipFlag(const bool& zip) override;
    HRESULT Transfer(const TAVXPLMCSATicketInfo_var& ticketInfo) override;

    bool GetZipFlag() const;
    // Connect timeout and low-speed limit of the transfers (the overall timeout is not used).
    void SetHttpSettings(const KORHttpSettings& settings);
    KORHttpSettings GetHttpSettings() const;
    // 1 to 16.
    void SetMaxConcurrentTransfers(std::size_t count);
    std::size_t GetMaxConcurrentTransfers() const;

private:
    HRESULT Upload(const TAVXPLMCSATicketInfo_var& ticketInfo);
    HRESULT Download(const TAVXPLMCSATicketInfo_var& ticketInfo);
    // Runs the jobs of either direction on one transfer engine: this client's settings and
    // concurrency, the ticket information's cancel check and progress memory. Every job ends
    // with its outcome; cause is that of the first failure.
    HRESULT RunJobs(const TAVXPLMCSATicketInfo_var& ticketInfo,
                    const std::vector<TAVPLMCSAFCSJob*>& jobs, KORUnicodeString& cause) const;
    HRESULT RunJobs(const TAVXPLMCSATicketInfo_var& ticketInfo,
                    const TAVPLMCSAFCSTransferEngine::JobsAhead& jobs,
                    KORUnicodeString& cause) const;

    mutable std::mutex m_lock;
    bool m_zip = false;
    KORHttpSettings m_settings;
    std::size_t m_maxConcurrent = DefaultMaxConcurrentTransfers;
};

using TAVPLMCSAFCSClient_var = KORVar<TAVPLMCSAFCSClient>;
