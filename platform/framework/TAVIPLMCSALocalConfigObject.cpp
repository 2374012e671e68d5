/*
 * Loads the "setting" children of an element into a dictionary. A null element is refused before
 * the old settings are cleared; otherwise they are dropped, including those added through
 * SetSetting.
 */
#include "framework/TAVIPLMCSALocalConfigObject.h"

#include "core/TAVPLMCSAFramework.h"

KOR_IMPLEMENT_COMPONENT(TAVIPLMCSALocalConfigObject, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVIPLMCSALocalConfigObject)

HRESULT TAVIPLMCSALocalConfigObject::Initialize(const KORIDOMElement& localConfig) {
    if (localConfig.IsNull()) {
        return E_INVALIDARG;
    }
    m_settings.Clear();
    for (KORIDOMElement s = localConfig.GetFirstChildElement("setting"); !s.IsNull();
         s.MoveToNextSiblingElement("setting")) {
        m_settings.Insert(s.GetAttribute("name"), s.GetAttribute("value"));
    }
    return S_OK;
}
