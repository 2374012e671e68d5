/*
 * Binds the generic answer handler to the size check's AnswerSizeWarning through the constructor
 * alone, so a change to how the answer is treated belongs there, not here.
 */
#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheckForGD.h"

#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheck.h"

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheckForGD, TAVPLMCSACmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheckForGD, TAVIPLMCSACmdHdlr)

TAVXPLMCSACheckoutExActionFileSizeCheckForGD::TAVXPLMCSACheckoutExActionFileSizeCheckForGD()
    : TAVXPLMCSACheckoutExGenericAnswerCmdHdlr(
          &TAVXPLMCSACheckoutExActionFileSizeCheck::AnswerSizeWarning) {}
