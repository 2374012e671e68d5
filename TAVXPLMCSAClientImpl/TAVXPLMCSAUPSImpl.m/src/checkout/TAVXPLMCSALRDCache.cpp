/*
 * Holds a map moved in at construction and merges later maps into that same map, so a long-lived
 * cache object can grow without being replaced.
 */
#include "checkout/TAVXPLMCSALRDCache.h"

#include <utility>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSALRDCache, KORBaseUnknown, TAVXPLMCSA_FRAMEWORK)

TAVXPLMCSALRDCache::TAVXPLMCSALRDCache(TAVXPLMCSALRDObjectDictionary value)
    : m_value(std::move(value)) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALRDCache::TAVXPLMCSALRDCache");
}

TAVXPLMCSALRDCache::~TAVXPLMCSALRDCache() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALRDCache::~TAVXPLMCSALRDCache");
}

void TAVXPLMCSALRDCache::UpdateCache(const TAVXPLMCSALRDObjectDictionary& map) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALRDCache::UpdateCache");
    // Keys missing from the given map keep their entries; merging never removes one.
    for (const auto& [key, value] : map) {
        m_value.Insert(key, value);
    }
}
