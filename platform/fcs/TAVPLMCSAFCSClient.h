// The FCS client component (class name "TAVPLMCSAFCSClient").
//
// Transfer: removes a stale "FCS_CHECKIN_ERROR" entry, checks every ticket (equal list
// lengths, URL and ticket text present, every local file a readable regular file) before
// anything is sent, then uploads the tickets, up to GetMaxConcurrentTransfers() at once, one
// POST per ticket. Each ticket's answer page becomes its upload text, its receipt its receipt,
// and the md5 the server reported per stored name its cadid-keyed map. The first failure
// stops the other uploads. The zip flag is accepted and reported in the trace; files always
// travel as plain "file" parts.
#pragma once

#include "fcs/TAVIPLMCSAFCSClient.h"
#include "net/KORHttpSettings.h"

#include <mutex>

class TAVPLMCSAFCSClient : public TAVIPLMCSAFCSClient {
    KOR_DECLARE_COMPONENT(TAVPLMCSAFCSClient)
public:
    static constexpr std::size_t DefaultMaxConcurrentTransfers = 4;

    TAVPLMCSAFCSClient();

    HRESULT SetZipFlag(const bool& zip) override;
    HRESULT Transfer(const TAVXPLMCSATicketInfo_var& ticketInfo) override;

    bool GetZipFlag() const;
    // Connect timeout and low-speed limit of the uploads (the overall timeout is not used).
    void SetHttpSettings(const KORHttpSettings& settings);
    KORHttpSettings GetHttpSettings() const;
    // 1 to 16.
    void SetMaxConcurrentTransfers(std::size_t count);
    std::size_t GetMaxConcurrentTransfers() const;

private:
    mutable std::mutex m_lock;
    bool m_zip = false;
    KORHttpSettings m_settings;
    std::size_t m_maxConcurrent = DefaultMaxConcurrentTransfers;
};

using TAVPLMCSAFCSClient_var = KORVar<TAVPLMCSAFCSClient>;
