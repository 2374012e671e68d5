/*
 * Imitates a dictionary with one text field: both calls compare the key first, so a foreign key
 * neither changes nor reveals the stored size.
 */
#include "checkout/TAVXPLMCSAFileSize.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"

bool TAVXPLMCSAFileSize::Insert(std::string_view key, KORUnicodeString value) {
    if (key != TAVXPLMCSACheckoutExKeys::AuthFileSize) {
        return false;
    }
    m_authFileSize = std::move(value);
    return true;
}

KORUnicodeString TAVXPLMCSAFileSize::Find(std::string_view key) const {
    return key == TAVXPLMCSACheckoutExKeys::AuthFileSize ? m_authFileSize : KORUnicodeString();
}
