/*
 * Holds a size map as a reference-counted object, so that it can be put in the process-wide cache;
 * construction takes over the map, and later updates merge into it.
 */
#include "checkout/TAVXPLMCSAFileSizeCache.h"

#include <utility>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAFileSizeCache, KORBaseUnknown, TAVXPLMCSA_FRAMEWORK)

TAVXPLMCSAFileSizeCache::TAVXPLMCSAFileSizeCache(TAVXPLMCSAFileSizeMap value)
    : m_value(std::move(value)) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAFileSizeCache::TAVXPLMCSAFileSizeCache");
}

TAVXPLMCSAFileSizeCache::~TAVXPLMCSAFileSizeCache() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAFileSizeCache::~TAVXPLMCSAFileSizeCache");
}

void TAVXPLMCSAFileSizeCache::UpdateCache(const TAVXPLMCSAFileSizeMap& map) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSAFileSizeCache::UpdateCache");
    // Entries missing from the given map stay: {A: 10, B: 20} updated with {B: 30} becomes {A: 10,
    // B: 30}.
    for (const auto& [key, value] : map) {
        m_value.Insert(key, value);
    }
}
