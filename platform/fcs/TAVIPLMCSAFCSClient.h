// The file collaboration client: moves the files of a set of tickets to the FCS.
#pragma once

#include "core/KORComponent.h"
#include "core/KORResult.h"
#include "core/KORVar.h"
#include "fcs/TAVXPLMCSATicketInfo.h"

class TAVIPLMCSAFCSClient : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVIPLMCSAFCSClient)
public:
    // True asks for the files to travel zipped (see the component for what it does with it).
    virtual HRESULT SetZipFlag(const bool& zip) = 0;
    // Uploads every ticket's files and records the answer in the tickets. S_OK when every
    // ticket's files arrived with the expected md5; otherwise E_FAIL with an entry under
    // "FCS_CHECKIN_ERROR" in the process-wide cache naming the cause.
    virtual HRESULT Transfer(const TAVXPLMCSATicketInfo_var& ticketInfo) = 0;
};

using TAVIPLMCSAFCSClient_var = KORVar<TAVIPLMCSAFCSClient>;
