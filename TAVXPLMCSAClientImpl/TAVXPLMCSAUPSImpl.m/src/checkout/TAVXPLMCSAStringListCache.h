// A list of texts held in the process-wide cache.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAStringListCache : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAStringListCache)
public:
    explicit TAVXPLMCSAStringListCache(const KORStringList& value = KORStringList());
    ~TAVXPLMCSAStringListCache() override;

    // The held value (containers are copied; an element is the cached one).
    KORStringList Get() const { return m_value; }

private:
    KORStringList m_value;
};

using TAVXPLMCSAStringListCache_var = KORVar<TAVXPLMCSAStringListCache>;
