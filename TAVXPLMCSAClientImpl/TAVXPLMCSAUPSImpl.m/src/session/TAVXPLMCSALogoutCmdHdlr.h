// "logout": ends the session on the server when it can be reached, forgets the session on
// the workstation either way, and always answers the fixed log-out response.
#pragma once

#include "frame/TAVXPLMCSAAdapterCmdHdlr.h"

class TAVXPLMCSALogoutCmdHdlr : public TAVXPLMCSAAdapterCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSALogoutCmdHdlr)
public:
    TAVXPLMCSALogoutCmdHdlr();
    ~TAVXPLMCSALogoutCmdHdlr() override = default;

    HRESULT InitServerRequest() override;
    // Always S_OK.
    HRESULT ExecuteCommand() override;
    HRESULT CreateLogoutResponseContent();
};
