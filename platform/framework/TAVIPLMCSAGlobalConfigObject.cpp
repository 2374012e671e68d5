/*
 * Answers questions about one integration's configuration by walking its own copy of the XML
 * element at each call; no result is cached, so a new Initialize shows at once.
 */
#include "framework/TAVIPLMCSAGlobalConfigObject.h"

#include "core/TAVPLMCSAFramework.h"

KOR_IMPLEMENT_COMPONENT(TAVIPLMCSAGlobalConfigObject, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVIPLMCSAGlobalConfigObject)

HRESULT TAVIPLMCSAGlobalConfigObject::Initialize(const KORIDOMElement& globalConfig) {
    if (globalConfig.IsNull()) {
        return E_INVALIDARG;
    }
    // Filled as a local document first, so an import that throws leaves the earlier configuration
    // in place.
    KORIDOMDocument copy = KORIDOMDocument::Create();
    copy.ImportDocumentElement(globalConfig);
    m_document = copy;
    return S_OK;
}

KORUnicodeString TAVIPLMCSAGlobalConfigObject::GetIntegrationName() const {
    return GetElement().GetAttribute("integration");
}

KORStringList TAVIPLMCSAGlobalConfigObject::GetTypesOfKind(const KORUnicodeString& kind) const {
    KORStringList types;
    for (KORIDOMElement tk = GetElement().GetFirstChildElement("typekind"); !tk.IsNull();
         tk.MoveToNextSiblingElement("typekind")) {
        // The kind must match exactly, case included. The walk goes on after a match, so several
        // typekind elements of one name add up, duplicates included.
        if (tk.GetAttribute("name") != kind) {
            continue;
        }
        for (KORIDOMElement t = tk.GetFirstChildElement("type"); !t.IsNull();
             t.MoveToNextSiblingElement("type")) {
            types.Append(t.GetTextContent().Trim());
        }
    }
    return types;
}

bool TAVIPLMCSAGlobalConfigObject::IsTypeOfKind(const KORUnicodeString& type,
                                                const KORUnicodeString& kind) const {
    return GetTypesOfKind(kind).Contains(type);
}

bool TAVIPLMCSAGlobalConfigObject::IsHashcodeComputationEnabled() const {
    // Only "true" in any case enables it; "1" or "yes" does not.
    return GetElement().GetAttribute("hashcodecomputation").EqualsIgnoreCase("true");
}
