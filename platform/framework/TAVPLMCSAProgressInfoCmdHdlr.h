// The host's "progressstatus": answers the progress text of the running transfer.
#pragma once

#include "framework/TAVPLMCSACmdHdlr.h"

class TAVPLMCSAProgressInfoCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVPLMCSAProgressInfoCmdHdlr)
public:
    HRESULT InitServerRequest() override { return S_OK; }
    HRESULT ExecuteCommand() override;
};
