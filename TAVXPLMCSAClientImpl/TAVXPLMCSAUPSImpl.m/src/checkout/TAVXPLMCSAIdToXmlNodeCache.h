// cadid -> object element, held in the process-wide cache. The elements keep their documents alive.
#pragma once

#include "host/TAVPLMCSAHost.h"

using TAVXPLMCSAIdToXmlNodeMap = KORDictionary<KORIDOMElement>;

class TAVXPLMCSAIdToXmlNodeCache : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAIdToXmlNodeCache)
public:
    explicit TAVXPLMCSAIdToXmlNodeCache(
        TAVXPLMCSAIdToXmlNodeMap value = TAVXPLMCSAIdToXmlNodeMap());
    ~TAVXPLMCSAIdToXmlNodeCache() override;

    // The held value (containers are copied; an element is the cached one).
    TAVXPLMCSAIdToXmlNodeMap Get() const { return m_value; }

private:
    TAVXPLMCSAIdToXmlNodeMap m_value;
};

using TAVXPLMCSAIdToXmlNodeCache_var = KORVar<TAVXPLMCSAIdToXmlNodeCache>;
