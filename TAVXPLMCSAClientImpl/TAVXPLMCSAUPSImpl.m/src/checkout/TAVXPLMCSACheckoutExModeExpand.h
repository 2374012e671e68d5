// "checkoutEx_expand" and "expand": the structure below the objects asked for, without the sizes,
// and the local-repository and size caches a later "checkoutEx_download" reads. Starts a new
// check-out conversation.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExMode.h"

class TAVXPLMCSACheckoutExModeExpand : public TAVPLMCSACmdHdlr, public TAVXPLMCSACheckoutExMode {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExModeExpand)
public:
    TAVXPLMCSACheckoutExModeExpand();

    HRESULT ExecuteCommand() override;
};
