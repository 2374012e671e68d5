/*
 * Keeps context entries, a name list and a flag, with each access made under one lock. The lock
 * covers a single call only: reading the names, changing them and setting them back is not atomic.
 */
#include "frame/TAVXPLMCSAClientContext.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAClientContext, TAVXIPLMCSAClientContext, TAVXPLMCSA_FRAMEWORK)
// Created through its interface binding only; no creation function by name.
KOR_REGISTER_BINDING(TAVXPLMCSAClientContext, TAVXIPLMCSAClientContext)

void TAVXPLMCSAClientContext::AddContextEntry(const KORUnicodeString& entry) {
    std::lock_guard guard(m_lock);
    // An entry is its own key: after adding "abc", looking up "abc" gives "abc", and adding it
    // again changes nothing.
    m_entries.Insert(entry, entry);
}

KORUnicodeString TAVXPLMCSAClientContext::GetContextEntry(const KORUnicodeString& key) const {
    std::lock_guard guard(m_lock);
    return m_entries.Find(key);
}

HRESULT TAVXPLMCSAClientContext::PopulateClientContext() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVPLMCSADCFClientContext::PopulateClientContext");
    return step.Return(S_OK);
}

KORStringList TAVXPLMCSAClientContext::GetNameList() const {
    std::lock_guard guard(m_lock);
    // The copy to return is made before the guard releases the lock.
    return m_names;
}

void TAVXPLMCSAClientContext::SetNameList(const KORStringList& names) {
    std::lock_guard guard(m_lock);
    m_names = names;
}

bool TAVXPLMCSAClientContext::GetStateFlag() const {
    std::lock_guard guard(m_lock);
    return m_stateFlag;
}

void TAVXPLMCSAClientContext::SetStateFlag(const bool& flag) {
    std::lock_guard guard(m_lock);
    m_stateFlag = flag;
}
