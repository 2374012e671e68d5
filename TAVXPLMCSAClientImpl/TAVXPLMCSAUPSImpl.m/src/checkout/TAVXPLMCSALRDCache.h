// Object id -> local repository object, held in the process-wide cache.
#pragma once

#include "host/TAVPLMCSAHost.h"
#include "host/TAVXIPLMCSARecognitionHandler.h"

class TAVXPLMCSALRDCache : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSALRDCache)
public:
    explicit TAVXPLMCSALRDCache(
        TAVXPLMCSALRDObjectDictionary value = TAVXPLMCSALRDObjectDictionary());
    ~TAVXPLMCSALRDCache() override;

    // The held value (containers are copied; an element is the cached one).
    TAVXPLMCSALRDObjectDictionary Get() const { return m_value; }
    // The held value itself, without a copy: valid while this cache object lives and is not
    // updated.
    const TAVXPLMCSALRDObjectDictionary& View() const { return m_value; }
    // Inserts every entry of the given map (an entry of the same key is replaced); an empty
    // map changes nothing.
    void UpdateCache(const TAVXPLMCSALRDObjectDictionary& map);

private:
    TAVXPLMCSALRDObjectDictionary m_value;
};

using TAVXPLMCSALRDCache_var = KORVar<TAVXPLMCSALRDCache>;
