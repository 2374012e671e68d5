/*
 * Connects the generic download's answer to the shared overwrite steps: the constructor hands
 * AnswerOverwriteWarning to the base class as a function pointer and adds no logic of its own.
 */
#include "overwrite/TAVXPLMCSACheckoutExActionOverwriteForGD.h"

#include "overwrite/TAVXPLMCSACheckoutExActionOverwrite.h"

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExActionOverwriteForGD, TAVPLMCSACmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExActionOverwriteForGD, TAVIPLMCSACmdHdlr)

TAVXPLMCSACheckoutExActionOverwriteForGD::TAVXPLMCSACheckoutExActionOverwriteForGD()
    : TAVXPLMCSACheckoutExGenericAnswerCmdHdlr(
          &TAVXPLMCSACheckoutExActionOverwrite::AnswerOverwriteWarning) {}
