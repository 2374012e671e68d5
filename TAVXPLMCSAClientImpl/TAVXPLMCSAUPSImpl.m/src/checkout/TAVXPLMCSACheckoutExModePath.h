// "checkoutEx_path": as the expand mode with the server command "handleCheckoutExCommandWithPath";
// an answer with nocompletion="true" loads no caches.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExMode.h"

class TAVXPLMCSACheckoutExModePath : public TAVPLMCSACmdHdlr, public TAVXPLMCSACheckoutExMode {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExModePath)
public:
    TAVXPLMCSACheckoutExModePath();

    HRESULT ExecuteCommand() override;
};
