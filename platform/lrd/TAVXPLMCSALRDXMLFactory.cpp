/*
 * Creates a record file handler for the given configuration; handler is emptied first, so a failed
 * allocation leaves no earlier handler in it.
 */
#include "lrd/TAVXPLMCSALRDXMLFactory.h"

#include "lrd/TAVXPLMCSALRDXMLHandler.h"

#include <new>

HRESULT TAVXPLMCSALRDXMLFactory::GetLRDXMLHandler(const TAVIPLMCSAGlobalConfigObject_var& gco,
                                                  TAVXIPLMCSALRDXMLHandler_var& handler) {
    handler.Reset();
    KORVar<TAVXPLMCSALRDXMLHandler> created(new (std::nothrow) TAVXPLMCSALRDXMLHandler());
    if (!created) {
        return E_OUTOFMEMORY;
    }
    created->SetGlobalConfig(gco);
    handler = created;
    return S_OK;
}
