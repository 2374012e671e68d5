// "changesettings": forwarded to the server; a locale change the server carried out is taken
// over into the client context.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAChangeSettingsCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAChangeSettingsCmdHdlr)
public:
    TAVXPLMCSAChangeSettingsCmdHdlr();
    ~TAVXPLMCSAChangeSettingsCmdHdlr() override = default;

    HRESULT ExecuteCommand() override;
};
