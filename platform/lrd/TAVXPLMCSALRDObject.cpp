#include "lrd/TAVXPLMCSALRDObject.h"

#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "lrd/TAVXPLMCSALRDConstants.h"

#include <algorithm>
#include <string>
#include <string_view>

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSALRDObject, TAVXIPLMCSALRDObject, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSALRDObject, TAVXIPLMCSALRDObject)

TAVXIPLMCSALRDObject_var TAVXPLMCSALRDObject::Create() {
    return TAVXIPLMCSALRDObject_var(new TAVXPLMCSALRDObject());
}

void TAVXPLMCSALRDObject::SetHashCode(const KORUnicodeString& hashCode) {
    // Hash codes are hex digits: lower-cased as ASCII, without the Unicode case mapping that
    // would cost more than the rest of reading a record.
    const std::string_view text = hashCode.view();
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '\t' && c != '\r' &&
               c != '\n';
    });
    if (!ascii) {
        m_hashCode = hashCode.Trim().ToLower();
        return;
    }
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    m_hashCode = KORUnicodeString(std::move(lower));
}

bool TAVXPLMCSALRDObject::IsFlagSet() const {
    return m_flag.EqualsIgnoreCase(TAVXPLMCSALRDConstants::FlagTrue);
}

void TAVXPLMCSALRDObject::AddRelatedLRDObject(const TAVXIPLMCSALRDObject_var& related) {
    // A record never relates to itself: a cycle would keep both alive for ever.
    if (related && related.get() != static_cast<TAVXIPLMCSALRDObject*>(this)) {
        m_related.push_back(related);
    }
}

KORUnicodeString TAVXPLMCSALRDObject::GetCADFilePath() const {
    if (m_folder.IsEmpty() || m_fileName.IsEmpty()) {
        return {};
    }
    return TAVPLMCSAPath::Join(m_folder, m_fileName);
}
