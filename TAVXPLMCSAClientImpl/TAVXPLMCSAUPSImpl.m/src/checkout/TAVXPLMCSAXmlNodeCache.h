// One XML element held in the process-wide cache: a deep copy in a document of its own, so no later
// change of the original reaches it; or, adopted, the element itself, when whoever hands it over
// owns its document and lets go of it (a large server answer is then held once, not twice).
#pragma once

#include "host/TAVPLMCSAHost.h"

#include <utility>

class TAVXPLMCSAXmlNodeCache : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAXmlNodeCache)
public:
    enum class Hold { Copy, Adopt };

    explicit TAVXPLMCSAXmlNodeCache(const KORIDOMElement& value = KORIDOMElement(),
                                    Hold hold = Hold::Copy);
    ~TAVXPLMCSAXmlNodeCache() override;

    // The held value (containers are copied; an element is the cached one).
    KORIDOMElement Get() const { return m_value; }
    // Hands the element over and holds nothing any more: for the one who turns the cached
    // tree into something else (the answer of a download) and removes the key.
    KORIDOMElement Release() { return std::exchange(m_value, KORIDOMElement()); }

private:
    KORIDOMElement m_value;
};

using TAVXPLMCSAXmlNodeCache_var = KORVar<TAVXPLMCSAXmlNodeCache>;
