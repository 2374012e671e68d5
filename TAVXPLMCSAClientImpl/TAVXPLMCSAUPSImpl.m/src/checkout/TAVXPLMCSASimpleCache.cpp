/*
 * Copies the caller's dictionary into a component at construction; nothing here changes it
 * afterwards, so a different content needs a new cache object.
 */
#include "checkout/TAVXPLMCSASimpleCache.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSASimpleCache, KORBaseUnknown, TAVXPLMCSA_FRAMEWORK)

TAVXPLMCSASimpleCache::TAVXPLMCSASimpleCache(const KORStringDictionary& value) : m_value(value) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSASimpleCache::TAVXPLMCSASimpleCache");
}

TAVXPLMCSASimpleCache::~TAVXPLMCSASimpleCache() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSASimpleCache::~TAVXPLMCSASimpleCache");
}
