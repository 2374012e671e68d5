/*
 * Takes a map by move into a component, so the cache can hold it as an object. Nothing here
 * changes the map after construction; readers get their own container from Get.
 */
#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"

#include <utility>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAIdToXmlNodeCache, KORBaseUnknown, TAVXPLMCSA_FRAMEWORK)

TAVXPLMCSAIdToXmlNodeCache::TAVXPLMCSAIdToXmlNodeCache(TAVXPLMCSAIdToXmlNodeMap value)
    : m_value(std::move(value)) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAIdToXmlNodeCache::TAVXPLMCSAIdToXmlNodeCache");
}

TAVXPLMCSAIdToXmlNodeCache::~TAVXPLMCSAIdToXmlNodeCache() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAIdToXmlNodeCache::~TAVXPLMCSAIdToXmlNodeCache");
}
