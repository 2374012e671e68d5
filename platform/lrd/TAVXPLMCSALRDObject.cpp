#include "lrd/TAVXPLMCSALRDObject.h"

#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "lrd/TAVXPLMCSALRDConstants.h"

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSALRDObject, TAVXIPLMCSALRDObject, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSALRDObject, TAVXIPLMCSALRDObject)

TAVXIPLMCSALRDObject_var TAVXPLMCSALRDObject::Create() {
    return TAVXIPLMCSALRDObject_var(new TAVXPLMCSALRDObject());
}

void TAVXPLMCSALRDObject::SetHashCode(const KORUnicodeString& hashCode) {
    m_hashCode = hashCode.Trim().ToLower();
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
