#include "lrd/TAVXPLMCSACADObject.h"

#include <array>
#include <string_view>

TAVXPLMCSACADObject::TAVXPLMCSACADObject(const KORIDOMElement& element,
                                         const KORUnicodeString& workingDirectory)
    : m_element(element), m_workingDirectory(workingDirectory) {
    Load();
}

void TAVXPLMCSACADObject::Load() {
    const KORIDOMElement& e = m_element;
    // One pass over the element's attributes for all the fields.
    enum Name : std::size_t {
        Cadid,
        Phid,
        Type,
        BusType,
        QvType,
        Classification,
        DirName,
        Selected,
        HashCode,
        ParentId,
        HasVisualization,
        VisuFileSize,
        SaveWithoutVisu,
        Status,
        CadOrigin,
        StreamKind,
        AuthFileSize,
        KeyForFileSync,
        MacroCeStamp,
        Download,
        Oid,
        Revision,
        LockedBy,
        Count
    };
    static constexpr std::string_view names[Count] = {"cadid",
                                                      "phid",
                                                      "type",
                                                      "bustype",
                                                      "qv_type",
                                                      "classification",
                                                      "dirname",
                                                      "selected",
                                                      "hashcode",
                                                      "parentid",
                                                      "hasVisualization",
                                                      "visuFileSize",
                                                      "savewithoutvisu",
                                                      "status",
                                                      "cadorigin",
                                                      "streamkind",
                                                      "authfilesize",
                                                      "keyforfilesync",
                                                      "macroceStamp",
                                                      "download",
                                                      "oid",
                                                      "revision",
                                                      "lockedby"};
    std::array<std::string_view, Count> value{};
    std::array<bool, Count> present{};
    e.GetAttributeViews(names, value, present);
    const auto text = [&](Name name) { return KORUnicodeString(value[name]); };
    const auto isTrue = [&](Name name) { return text(name).EqualsIgnoreCase("true"); };
    m_cadid = text(Cadid);
    m_phid = text(Phid);
    m_type = text(Type);
    m_busType = text(BusType);
    m_qvType = text(QvType);
    m_classification = text(Classification);
    m_dirName = text(DirName);
    m_location = TAVXPLMCSACADFileLocator::Locate(e, m_workingDirectory);
    m_selected = isTrue(Selected);
    m_hashCode = text(HashCode);
    m_parentId = text(ParentId);
    m_hasVisualization = isTrue(HasVisualization);
    m_visuFileSize = text(VisuFileSize);
    m_saveWithoutVisu = isTrue(SaveWithoutVisu);
    m_status = text(Status);
    m_hasCadOrigin = present[CadOrigin];
    m_cadOrigin = text(CadOrigin);
    m_streamKind = text(StreamKind);
    m_authFileSize = text(AuthFileSize);
    m_keyForFileSync = text(KeyForFileSync);
    m_macroCeStamp = text(MacroCeStamp);
    m_download = text(Download);
    m_oid = text(Oid);
    m_revision = text(Revision);
    m_lockedBy = text(LockedBy);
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
