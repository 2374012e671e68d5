/*
 * Keeps either the given element or an imported copy of it, as the hold mode says.
 */
#include "checkout/TAVXPLMCSAXmlNodeCache.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAXmlNodeCache, KORBaseUnknown, TAVXPLMCSA_FRAMEWORK)

TAVXPLMCSAXmlNodeCache::TAVXPLMCSAXmlNodeCache(const KORIDOMElement& value, Hold hold) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSAXmlNodeCache::TAVXPLMCSAXmlNodeCache");
    if (hold == Hold::Adopt) {
        m_value = value;
    } else if (!value.IsNull()) {
        // The new document is a temporary here; the imported element keeps it alive. A null
        // element skips the import and leaves m_value null.
        m_value = KORIDOMDocument::Create().ImportDocumentElement(value);
    }
}

TAVXPLMCSAXmlNodeCache::~TAVXPLMCSAXmlNodeCache() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAXmlNodeCache::~TAVXPLMCSAXmlNodeCache");
}
