/*
 * Holds one text that is replaced and copied out whole under a mutex, so a reader never sees a
 * half-written value.
 */
#include "core/TAVPLMCSASharedMemory.h"

#include "core/TAVPLMCSAFramework.h"

KOR_IMPLEMENT_COMPONENT(TAVPLMCSASharedMemory, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVPLMCSASharedMemory)

void TAVPLMCSASharedMemory::Write(const std::string& text) {
    std::lock_guard guard(m_lock);
    m_text.assign(text, 0, MaxBytes);
}

std::string TAVPLMCSASharedMemory::Read() const {
    std::lock_guard guard(m_lock);
    return m_text;
}

std::vector<std::string> TAVPLMCSASharedMemory::ReadFields() const {
    std::vector<std::string> fields;
    // Read returns a copy, so splitting runs without holding the lock.
    for (const KORUnicodeString& field : KORUnicodeString(Read()).Split('|')) {
        fields.push_back(field.str());
    }
    return fields;
}
