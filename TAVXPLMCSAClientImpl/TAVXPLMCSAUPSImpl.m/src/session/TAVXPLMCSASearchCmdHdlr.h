// "search": the request goes to the server as it is and the server's answer is the response.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSASearchCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSASearchCmdHdlr)
public:
    TAVXPLMCSASearchCmdHdlr();
    ~TAVXPLMCSASearchCmdHdlr() override = default;
};
