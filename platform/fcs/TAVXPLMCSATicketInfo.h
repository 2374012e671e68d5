// The tickets of one transfer and what the FCS client needs around them: totals, the
// shared-memory object that receives the progress text, the md5 of every file computed before
// the upload, and a cancel check. Filled before the transfer; not changed while it runs.
#pragma once

#include "core/KORComponent.h"
#include "core/KORDictionary.h"
#include "core/KORResult.h"
#include "core/KORVar.h"
#include "core/TAVPLMCSASharedMemory.h"
#include "fcs/TAVXIPLMCSATicket.h"

#include <cstdint>
#include <functional>
#include <vector>

class TAVXPLMCSATicketInfo : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSATicketInfo)
public:
    // E_INVALIDARG for an empty handle.
    HRESULT AddTicket(const TAVXIPLMCSATicket_var& ticket);
    // In the order added (callers number them from 1 themselves).
    const std::vector<TAVXIPLMCSATicket_var>& GetTickets() const { return m_tickets; }

    void SetTotalFileSize(std::int64_t bytes) { m_totalFileSize = bytes; }
    std::int64_t GetTotalFileSize() const { return m_totalFileSize; }
    void SetTotalFileCount(std::int64_t count) { m_totalFileCount = count; }
    std::int64_t GetTotalFileCount() const { return m_totalFileCount; }

    // Receives the progress text while the files move (may stay empty).
    void SetFCSSHMHandler(const TAVPLMCSASharedMemory_var& memory) { m_memory = memory; }
    const TAVPLMCSASharedMemory_var& GetFCSSHMHandler() const { return m_memory; }

    // cadid -> md5 hex of the file as hashed before the upload; a receipt md5 that differs
    // fails the upload. A cadid without an entry is not compared.
    void SetExpectedHashes(const KORStringDictionary& hashes) { m_expectedHashes = hashes; }
    const KORStringDictionary& GetExpectedHashes() const { return m_expectedHashes; }

    // Asked several times a second while files move; true stops the transfer (a failure).
    void SetCancelCheck(std::function<bool()> check) { m_cancel = std::move(check); }
    const std::function<bool()>& GetCancelCheck() const { return m_cancel; }

private:
    std::vector<TAVXIPLMCSATicket_var> m_tickets;
    std::int64_t m_totalFileSize = 0;
    std::int64_t m_totalFileCount = 0;
    TAVPLMCSASharedMemory_var m_memory;
    KORStringDictionary m_expectedHashes;
    std::function<bool()> m_cancel;
};

using TAVXPLMCSATicketInfo_var = KORVar<TAVXPLMCSATicketInfo>;
