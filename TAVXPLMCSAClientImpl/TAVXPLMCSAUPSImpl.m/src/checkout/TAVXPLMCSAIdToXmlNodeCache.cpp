#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAIdToXmlNodeCache, KORBaseUnknown, TAVXPLMCSA_FRAMEWORK)

TAVXPLMCSAIdToXmlNodeCache::TAVXPLMCSAIdToXmlNodeCache(const TAVXPLMCSAIdToXmlNodeMap& value)
    : m_value(value) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAIdToXmlNodeCache::TAVXPLMCSAIdToXmlNodeCache");
}

TAVXPLMCSAIdToXmlNodeCache::~TAVXPLMCSAIdToXmlNodeCache() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAIdToXmlNodeCache::~TAVXPLMCSAIdToXmlNodeCache");
}
