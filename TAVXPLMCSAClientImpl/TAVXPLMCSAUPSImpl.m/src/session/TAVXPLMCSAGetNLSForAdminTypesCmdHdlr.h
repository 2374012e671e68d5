// "getnlsforadmintypes": the request goes to the server as it is and the server's answer is the
// response.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAGetNLSForAdminTypesCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAGetNLSForAdminTypesCmdHdlr)
public:
    TAVXPLMCSAGetNLSForAdminTypesCmdHdlr();
    ~TAVXPLMCSAGetNLSForAdminTypesCmdHdlr() override = default;
};
