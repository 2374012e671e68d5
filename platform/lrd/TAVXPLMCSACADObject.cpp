#include "lrd/TAVXPLMCSACADObject.h"

TAVXPLMCSACADObject::TAVXPLMCSACADObject(const KORIDOMElement& element,
                                         const KORUnicodeString& workingDirectory)
    : m_element(element), m_workingDirectory(workingDirectory) {
    Load();
}

void TAVXPLMCSACADObject::Load() {
    const KORIDOMElement& e = m_element;
    m_cadid = e.GetAttribute("cadid");
    m_phid = e.GetAttribute("phid");
    m_type = e.GetAttribute("type");
    m_busType = e.GetAttribute("bustype");
    m_qvType = e.GetAttribute("qv_type");
    m_classification = e.GetAttribute("classification");
    m_dirName = e.GetAttribute("dirname");
    m_location = TAVXPLMCSACADFileLocator::Locate(e, m_workingDirectory);
    m_selected = e.GetAttribute("selected").EqualsIgnoreCase("true");
    m_hashCode = e.GetAttribute("hashcode");
    m_parentId = e.GetAttribute("parentid");
    m_hasVisualization = e.GetAttribute("hasVisualization").EqualsIgnoreCase("true");
    m_visuFileSize = e.GetAttribute("visuFileSize");
    m_saveWithoutVisu = e.GetAttribute("savewithoutvisu").EqualsIgnoreCase("true");
    m_status = e.GetAttribute("status");
    m_hasCadOrigin = e.HasAttribute("cadorigin");
    m_cadOrigin = e.GetAttribute("cadorigin");
    m_streamKind = e.GetAttribute("streamkind");
    m_authFileSize = e.GetAttribute("authfilesize");
    m_keyForFileSync = e.GetAttribute("keyforfilesync");
    m_macroCeStamp = e.GetAttribute("macroceStamp");
    m_download = e.GetAttribute("download");
    m_oid = e.GetAttribute("oid");
    m_revision = e.GetAttribute("revision");
    m_lockedBy = e.GetAttribute("lockedby");
}

void TAVXPLMCSACADObject::Reload(std::string_view attribute) {
    // The fields a write changes; anything else (an attribute this object has no field for,
    // or one of the location) reads the element again.
    struct Field {
        std::string_view name;
        KORUnicodeString TAVXPLMCSACADObject::*field;
    };
    static constexpr Field fields[] = {
        {"cadid", &TAVXPLMCSACADObject::m_cadid},
        {"phid", &TAVXPLMCSACADObject::m_phid},
        {"hashcode", &TAVXPLMCSACADObject::m_hashCode},
        {"status", &TAVXPLMCSACADObject::m_status},
        {"download", &TAVXPLMCSACADObject::m_download},
        {"visuFileSize", &TAVXPLMCSACADObject::m_visuFileSize},
        {"authfilesize", &TAVXPLMCSACADObject::m_authFileSize},
        {"keyforfilesync", &TAVXPLMCSACADObject::m_keyForFileSync},
        {"macroceStamp", &TAVXPLMCSACADObject::m_macroCeStamp},
    };
    for (const Field& f : fields) {
        if (f.name == attribute) {
            this->*f.field = m_element.GetAttribute(attribute);
            return;
        }
    }
    if (attribute.starts_with("lrd")) {
        return; // recognition's own attributes ("lrdhashcode", "lrdchangestamp"): no field
    }
    Load();
}

KORUnicodeString TAVXPLMCSACADObject::GetPlmType() const {
    if (!m_busType.IsEmpty()) {
        return m_busType;
    }
    return m_qvType.IsEmpty() ? KORUnicodeString("null") : m_qvType;
}

HRESULT TAVXPLMCSACADObject::Write(std::string_view attribute, const KORUnicodeString& value) {
    if (m_element.IsNull()) {
        return E_INVALIDARG;
    }
    const HRESULT hr = m_element.SetAttribute(attribute, value.view());
    Reload(attribute);
    return hr;
}

HRESULT TAVXPLMCSACADObject::Remove(std::string_view attribute) {
    if (m_element.IsNull()) {
        return E_INVALIDARG;
    }
    const HRESULT hr = m_element.RemoveAttribute(attribute);
    Reload(attribute);
    return hr;
}

HRESULT TAVXPLMCSACADObject::SetVisualization(std::int64_t size) {
    const HRESULT hr = Write("hasVisualization", "true");
    return FAILED(hr) ? hr : Write("visuFileSize", KORUnicodeString::FromInt64(size));
}
