/*
 * Ties the check-out action interface to its IID and framework.
 */
#include "frame/TAVXIPLMCSACheckoutExAction.h"

KOR_IMPLEMENT_INTERFACE(TAVXIPLMCSACheckoutExAction, IID_TAVXIPLMCSACheckoutExAction,
                        TAVXPLMCSA_FRAMEWORK)
