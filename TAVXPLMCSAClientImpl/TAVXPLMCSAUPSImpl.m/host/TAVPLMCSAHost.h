// The host platform interfaces the plug-in uses. The connector supplies them at run time
// (the platform shared libraries); the plug-in never links a handler of its own directly.
#pragma once

#include "core/KORComponent.h"
#include "core/KORDictionary.h"
#include "core/KORMessageCatalog.h"
#include "core/KORStringList.h"
#include "core/TAVPLMCSACache.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAFramework.h"
#include "framework/TAVIPLMCSAClientContext.h"
#include "framework/TAVIPLMCSACmdHdlr.h"
#include "framework/TAVIPLMCSARegistry.h"
#include "framework/TAVPLMCSAClientContextAdapter.h"
#include "framework/TAVPLMCSACmdHdlr.h"

// Framework (component group) of every class of the plug-in.
#define TAVXPLMCSA_FRAMEWORK "TAVXPLMCSAClientImpl"
// Catalog of the messages the plug-in shows the integration.
#define TAVXPLMCSA_CATALOG "TAVXPLMCSAUPSImplCatalog"
