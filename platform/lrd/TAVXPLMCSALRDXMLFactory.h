// Hands out the record file handler for an integration's configuration.
#pragma once

#include "framework/TAVIPLMCSAGlobalConfigObject.h"
#include "lrd/TAVXIPLMCSALRDXMLHandler.h"

class TAVXPLMCSALRDXMLFactory {
public:
    // gco may be null (no integration-specific configuration). Always S_OK with a handler
    // unless memory runs out.
    static HRESULT GetLRDXMLHandler(const TAVIPLMCSAGlobalConfigObject_var& gco,
                                    TAVXIPLMCSALRDXMLHandler_var& handler);
};
