// One XML element held in the process-wide cache: a deep copy in a document of its own, so no later
// change of the original reaches it.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAXmlNodeCache : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAXmlNodeCache)
public:
    explicit TAVXPLMCSAXmlNodeCache(const KORIDOMElement& value = KORIDOMElement());
    ~TAVXPLMCSAXmlNodeCache() override;

    // The held value (containers are copied; an element is the cached one).
    KORIDOMElement Get() const { return m_value; }

private:
    KORIDOMElement m_value;
};

using TAVXPLMCSAXmlNodeCache_var = KORVar<TAVXPLMCSAXmlNodeCache>;
