/*
 * Keeps one text under a lock: a write replaces it whole, cut to MaxBytes, and readers work on a
 * copy, so ReadFields splits without holding the lock.
 */
#include "TAVPLMCSASharedMemory.h"

#include "TAVPLMCSAFramework.h"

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
    const std::string text = Read();
    std::vector<std::string> fields;
    std::size_t pos = 0;
    // Empty fields count: "a||b" gives "a", "" and "b", an empty text one empty field.
    for (auto bar = text.find('|'); bar != std::string::npos; bar = text.find('|', pos)) {
        fields.push_back(text.substr(pos, bar - pos));
        pos = bar + 1;
    }
    fields.push_back(text.substr(pos));
    return fields;
}
