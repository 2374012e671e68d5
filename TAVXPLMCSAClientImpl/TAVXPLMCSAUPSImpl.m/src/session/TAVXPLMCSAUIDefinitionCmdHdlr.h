// "uidefinition": the request goes to the server as it is and the server's answer is the response.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAUIDefinitionCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAUIDefinitionCmdHdlr)
public:
    TAVXPLMCSAUIDefinitionCmdHdlr();
    ~TAVXPLMCSAUIDefinitionCmdHdlr() override = default;
};
