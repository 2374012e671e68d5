// The host platform interfaces the plug-in uses. The connector supplies them at run time
// (the platform shared libraries); the plug-in never links a handler of its own directly.
#pragma once

#include "KORComponent.h"
#include "KORDictionary.h"
#include "KORMessageCatalog.h"
#include "KORStringList.h"
#include "TAVIPLMCSAClientContext.h"
#include "TAVIPLMCSACmdHdlr.h"
#include "TAVIPLMCSARegistry.h"
#include "TAVPLMCSACache.h"
#include "TAVPLMCSAClientContextAdapter.h"
#include "TAVPLMCSAClientTraceStep.h"
#include "TAVPLMCSACmdHdlr.h"
#include "TAVPLMCSAFramework.h"

// Framework (component group) of every class of the plug-in.
#define TAVXPLMCSA_FRAMEWORK "TAVXPLMCSAClientImpl"
// Catalog of the messages the plug-in shows the integration.
#define TAVXPLMCSA_CATALOG "TAVXPLMCSAUPSImplCatalog"
