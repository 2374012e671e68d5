// The plug-in's intermediate handler class: the parent of the handlers that work with the
// local repository data. It adds nothing and is never created on its own.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAAdapterCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAAdapterCmdHdlr)
public:
    TAVXPLMCSAAdapterCmdHdlr() = default;
    ~TAVXPLMCSAAdapterCmdHdlr() override = default;
};
