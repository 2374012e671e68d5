// "checkoutEx_filesizegenericdownload": the user's answer to the size warning of a generic
// download.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSACheckoutExActionFileSizeCheckForGD : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheckForGD)
public:
    TAVXPLMCSACheckoutExActionFileSizeCheckForGD();

    HRESULT ExecuteCommand() override;
};
