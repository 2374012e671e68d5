/*
 * Defines the recognition interface's identity: its GUID and the framework it names.
 */
#include "lrd/TAVXIPLMCSARecognitionHandler.h"

#include "core/TAVPLMCSAFramework.h"

KOR_IMPLEMENT_INTERFACE(TAVXIPLMCSARecognitionHandler, "{B6E07D3F-2A94-4C1B-8F53-71D9E4A20C68}",
                        TAVPLMCSA_HOST_FRAMEWORK)
