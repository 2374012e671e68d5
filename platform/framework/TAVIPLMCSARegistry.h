// The registry interface: which handler class serves a command name.
#pragma once

#include "core/KORComponent.h"
#include "core/KORResult.h"

class TAVIPLMCSARegistry : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVIPLMCSARegistry)
public:
    // S_OK with an empty class name for an unknown command; E_INVALIDARG for an empty name.
    virtual HRESULT GetHandlerClassName(const KORUnicodeString& commandName,
                                        KORUnicodeString& className) const = 0;
};

using TAVIPLMCSARegistry_var = KORVar<TAVIPLMCSARegistry>;
