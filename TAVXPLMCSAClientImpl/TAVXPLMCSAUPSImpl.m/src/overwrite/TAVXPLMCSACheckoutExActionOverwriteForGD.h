// "checkoutEx_overridegenericdownload": the user's answer to the overwrite warning of a generic
// download.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSACheckoutExActionOverwriteForGD : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExActionOverwriteForGD)
public:
    TAVXPLMCSACheckoutExActionOverwriteForGD();

    HRESULT ExecuteCommand() override;
};
