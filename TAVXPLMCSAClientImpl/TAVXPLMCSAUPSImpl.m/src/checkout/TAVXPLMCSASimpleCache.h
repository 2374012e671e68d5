// A text -> text map held in the process-wide cache.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSASimpleCache : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSASimpleCache)
public:
    explicit TAVXPLMCSASimpleCache(const KORStringDictionary& value = KORStringDictionary());
    ~TAVXPLMCSASimpleCache() override;

    // The held value (containers are copied; an element is the cached one).
    KORStringDictionary Get() const { return m_value; }

private:
    KORStringDictionary m_value;
};

using TAVXPLMCSASimpleCache_var = KORVar<TAVXPLMCSASimpleCache>;
