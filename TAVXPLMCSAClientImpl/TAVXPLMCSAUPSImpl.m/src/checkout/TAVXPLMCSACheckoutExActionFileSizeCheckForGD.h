// "checkoutEx_filesizegenericdownload": the user's answer to the size warning of a generic
// download.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExGenericAnswerCmdHdlr.h"

class TAVXPLMCSACheckoutExActionFileSizeCheckForGD
    : public TAVXPLMCSACheckoutExGenericAnswerCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheckForGD)
public:
    TAVXPLMCSACheckoutExActionFileSizeCheckForGD();
};
