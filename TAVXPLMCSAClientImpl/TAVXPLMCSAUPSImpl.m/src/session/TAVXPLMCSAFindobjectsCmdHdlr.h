// "findobjects": the request goes to the server as it is and the server's answer is the response.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAFindobjectsCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAFindobjectsCmdHdlr)
public:
    TAVXPLMCSAFindobjectsCmdHdlr();
    ~TAVXPLMCSAFindobjectsCmdHdlr() override = default;
};
