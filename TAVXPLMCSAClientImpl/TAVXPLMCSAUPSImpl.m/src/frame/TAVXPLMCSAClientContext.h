// The concrete client context: the host's adapter plus the exported interface, with one
// reference count and one identity for both. Its own items share the adapter's lock.
#pragma once

#include "frame/TAVXIPLMCSAClientContext.h"

class TAVXPLMCSAClientContext : public TAVPLMCSAClientContextAdapter,
                                public TAVXIPLMCSAClientContext {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAClientContext)
public:
    TAVXPLMCSAClientContext() : m_entries(53) {}

    void AddContextEntry(const KORUnicodeString& entry) override;
    KORUnicodeString GetContextEntry(const KORUnicodeString& key) const override;
    HRESULT PopulateClientContext() override;

    KORStringList GetNameList() const override;
    void SetNameList(const KORStringList& names) override;
    bool GetStateFlag() const override;
    void SetStateFlag(const bool& flag) override;

private:
    KORStringDictionary m_entries;
    KORStringList m_names;
    bool m_stateFlag = false;
};
