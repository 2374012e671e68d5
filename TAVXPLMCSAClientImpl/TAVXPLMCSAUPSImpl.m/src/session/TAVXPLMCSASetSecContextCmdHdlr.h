// "setsecuritycontext": changes the security context of the single-sign-on session and
// refreshes what the log-in gave the client context.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSASetSecContextCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSASetSecContextCmdHdlr)
public:
    TAVXPLMCSASetSecContextCmdHdlr();
    ~TAVXPLMCSASetSecContextCmdHdlr() override = default;

    HRESULT InitServerRequest() override;
    HRESULT ExecuteCommand() override;

    HRESULT AddServiceInfo();
    HRESULT ProcessLoginExResponse();
    HRESULT parseCommandData(const KORUnicodeString& json);
};
