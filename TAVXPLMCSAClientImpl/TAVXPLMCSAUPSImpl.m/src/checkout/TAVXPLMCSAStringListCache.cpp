/*
 * Copies the caller's list into a component at construction, so later changes to that list do not
 * reach the cache. The held list stays as it was built until destruction.
 */
#include "checkout/TAVXPLMCSAStringListCache.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAStringListCache, KORBaseUnknown, TAVXPLMCSA_FRAMEWORK)

TAVXPLMCSAStringListCache::TAVXPLMCSAStringListCache(const KORStringList& value) : m_value(value) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAStringListCache::TAVXPLMCSAStringListCache");
}

TAVXPLMCSAStringListCache::~TAVXPLMCSAStringListCache() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAStringListCache::~TAVXPLMCSAStringListCache");
}
