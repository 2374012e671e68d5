// The client context the fuzz targets of the plug-in work with: created once by class name,
// for the integration KESTREL.
#pragma once

#include "framework/TAVIPLMCSAClientContext.h"

inline TAVIPLMCSAClientContext_var FuzzClientContext() {
    static TAVIPLMCSAClientContext_var context = [] {
        TAVIPLMCSAClientContext_var created;
        KORComponentRuntime::CreateInstance("TAVXPLMCSAClientContext", created);
        TAVPLMCSAClientSettings settings;
        settings.integrationName = "KESTREL";
        created->Initialize(settings);
        return created;
    }();
    return context;
}
