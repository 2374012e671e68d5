#include "lrd/TAVXPLMCSACADObjectList.h"

HRESULT TAVXPLMCSACADObjectList::Read(const KORIDOMElement& node) {
    m_objects.clear();
    m_byCadid.clear();
    m_list = KORIDOMElement();
    m_workingDirectory.Clear();
    if (node.IsNull()) {
        return E_INVALIDARG;
    }
    m_list =
        node.GetTagName() == "cadobjectlist" ? node : node.FindFirstDescendant("cadobjectlist");
    m_workingDirectory = TAVXPLMCSACADFileLocator::GetWorkingDirectory(node);
    if (m_list.IsNull()) {
        return S_OK;
    }
    for (KORIDOMElement element = m_list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        m_objects.emplace_back(element, m_workingDirectory);
        m_byCadid.emplace(m_objects.back().GetCadid().str(), m_objects.size() - 1);
    }
    return S_OK;
}

TAVXPLMCSACADObject* TAVXPLMCSACADObjectList::Find(const KORUnicodeString& cadid) {
    const auto hit = m_byCadid.find(cadid.str());
    return hit == m_byCadid.end() ? nullptr : &m_objects[hit->second];
}

const TAVXPLMCSACADObject* TAVXPLMCSACADObjectList::Find(const KORUnicodeString& cadid) const {
    const auto hit = m_byCadid.find(cadid.str());
    return hit == m_byCadid.end() ? nullptr : &m_objects[hit->second];
}

HRESULT TAVXPLMCSACADObjectList::AssignCadid(TAVXPLMCSACADObject& object,
                                             const KORUnicodeString& cadid) {
    const std::size_t at = static_cast<std::size_t>(&object - m_objects.data());
    if (at >= m_objects.size()) {
        return E_INVALIDARG;
    }
    const auto old = m_byCadid.find(object.GetCadid().str());
    if (old != m_byCadid.end() && old->second == at) {
        m_byCadid.erase(old);
    }
    const HRESULT hr = object.SetCadid(cadid);
    m_byCadid.emplace(object.GetCadid().str(), at);
    return hr;
}
