// An integration's global configuration object, built from the "globalconfig" element that
// the log-in answer carries. It keeps its own copy of the element.
#pragma once

#include "core/KORComponent.h"
#include "core/KORStringList.h"
#include "core/KORVar.h"
#include "xml/KORIDOMDocument.h"

class TAVIPLMCSAGlobalConfigObject : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVIPLMCSAGlobalConfigObject)
public:
    // Copies the element; the caller's document may go away afterwards.
    HRESULT Initialize(const KORIDOMElement& globalConfig);
    KORUnicodeString GetIntegrationName() const;
    // The types listed under the type kind ("TYPE_OBJECT_WITHOUT_FILE" and so on).
    KORStringList GetTypesOfKind(const KORUnicodeString& kind) const;
    bool IsTypeOfKind(const KORUnicodeString& type, const KORUnicodeString& kind) const;
    bool IsHashcodeComputationEnabled() const;
    KORIDOMElement GetElement() const { return m_document.GetDocumentElement(); }

private:
    KORIDOMDocument m_document;
};

using TAVIPLMCSAGlobalConfigObject_var = KORVar<TAVIPLMCSAGlobalConfigObject>;
