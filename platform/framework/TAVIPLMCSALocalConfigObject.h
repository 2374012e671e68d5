// The integrations' local configuration object: named settings from the "localconfig"
// element of the log-in answer.
#pragma once

#include "core/KORComponent.h"
#include "core/KORDictionary.h"
#include "core/KORVar.h"
#include "xml/KORIDOMElement.h"

class TAVIPLMCSALocalConfigObject : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVIPLMCSALocalConfigObject)
public:
    HRESULT Initialize(const KORIDOMElement& localConfig);
    // The setting's value, empty when absent.
    KORUnicodeString GetSetting(const KORUnicodeString& name) const {
        return m_settings.Find(name);
    }
    bool IsSettingTrue(const KORUnicodeString& name) const {
        return GetSetting(name).EqualsIgnoreCase("true");
    }
    void SetSetting(const KORUnicodeString& name, const KORUnicodeString& value) {
        m_settings.Insert(name, value);
    }

private:
    KORStringDictionary m_settings;
};

using TAVIPLMCSALocalConfigObject_var = KORVar<TAVIPLMCSALocalConfigObject>;
