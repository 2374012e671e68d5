// "loginEx": opens the session on the PLM server and equips the client context with what
// later commands need.
#pragma once

#include "frame/TAVXPLMCSAAdapterCmdHdlr.h"

class TAVXPLMCSALoginExCmdHdlr : public TAVXPLMCSAAdapterCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSALoginExCmdHdlr)
public:
    TAVXPLMCSALoginExCmdHdlr();
    ~TAVXPLMCSALoginExCmdHdlr() override = default;

    HRESULT InitServerRequest() override;
    HRESULT ExecuteCommand() override;

    HRESULT AddServiceInfo();
    HRESULT ProcessLoginExResponse();
    HRESULT parseCommandData(const KORUnicodeString& json);
};
