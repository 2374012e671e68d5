// The host's "ping": answers success at once, without the platform.
#pragma once

#include "framework/TAVPLMCSACmdHdlr.h"

class TAVPLMCSAPingCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVPLMCSAPingCmdHdlr)
public:
    HRESULT InitServerRequest() override { return S_OK; }
    HRESULT ExecuteCommand() override;
};
