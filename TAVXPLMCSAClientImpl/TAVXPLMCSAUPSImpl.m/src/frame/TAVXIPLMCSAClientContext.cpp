/*
 * Ties the client-context interface to its IID and framework.
 */
#include "frame/TAVXIPLMCSAClientContext.h"

KOR_IMPLEMENT_INTERFACE(TAVXIPLMCSAClientContext, IID_TAVXIPLMCSAClientContext,
                        TAVXPLMCSA_FRAMEWORK)
