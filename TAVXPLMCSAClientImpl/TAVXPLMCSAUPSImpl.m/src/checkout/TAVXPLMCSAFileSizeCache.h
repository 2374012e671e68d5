// Object id -> its "authfilesize" (bytes as decimal text), held in the process-wide cache.
#pragma once

#include "checkout/TAVXPLMCSAFileSize.h"
#include "host/TAVPLMCSAHost.h"

// Object id -> what the size map keeps of it.
using TAVXPLMCSAFileSizeMap = KORDictionary<TAVXPLMCSAFileSize>;

class TAVXPLMCSAFileSizeCache : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAFileSizeCache)
public:
    explicit TAVXPLMCSAFileSizeCache(TAVXPLMCSAFileSizeMap value = TAVXPLMCSAFileSizeMap());
    ~TAVXPLMCSAFileSizeCache() override;

    // The held value (containers are copied; an element is the cached one).
    TAVXPLMCSAFileSizeMap Get() const { return m_value; }
    // The held value itself, without a copy: valid while this cache object lives and is not
    // updated.
    const TAVXPLMCSAFileSizeMap& View() const { return m_value; }
    // Inserts every entry of the given map (an entry of the same key is replaced); an empty
    // map changes nothing.
    void UpdateCache(const TAVXPLMCSAFileSizeMap& map);

private:
    TAVXPLMCSAFileSizeMap m_value;
};

using TAVXPLMCSAFileSizeCache_var = KORVar<TAVXPLMCSAFileSizeCache>;
