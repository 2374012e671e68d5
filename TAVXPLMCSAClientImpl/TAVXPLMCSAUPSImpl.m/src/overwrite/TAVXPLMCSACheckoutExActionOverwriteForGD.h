// "checkoutEx_overridegenericdownload": the user's answer to the overwrite warning of a generic
// download.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExGenericAnswerCmdHdlr.h"

class TAVXPLMCSACheckoutExActionOverwriteForGD : public TAVXPLMCSACheckoutExGenericAnswerCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExActionOverwriteForGD)
public:
    TAVXPLMCSACheckoutExActionOverwriteForGD();
};
