#include "lrd/TAVXPLMCSACADObjectList.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>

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
    std::vector<KORIDOMElement> elements;
    for (KORIDOMElement element = m_list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        elements.push_back(element);
    }
    // The objects only read the document: long lists are built on several threads, each
    // object in its own place.
    m_objects.resize(elements.size());
    std::atomic<std::size_t> next{0};
    // Objects of one folder hold its text once: each thread shares the folders of the object
    // it built before, and the pass below those of the whole list.
    const auto workingDirectory = std::make_shared<const KORUnicodeString>(m_workingDirectory);
    auto work = [this, &elements, &next, &workingDirectory] {
        const TAVXPLMCSACADObject* previous = nullptr;
        for (std::size_t i = next++; i < elements.size(); i = next++) {
            m_objects[i] = TAVXPLMCSACADObject(elements[i], workingDirectory);
            if (previous) {
                m_objects[i].ShareFoldersWith(*previous);
            }
            previous = &m_objects[i];
        }
    };
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted =
        std::min<std::size_t>({MaxReadThreads, hardware, elements.size() / 512 + 1});
    std::vector<std::thread> threads;
    try {
        for (std::size_t t = 1; t < wanted; ++t) {
            threads.emplace_back(work);
        }
    } catch (...) {
        // Fewer threads: the ones started and this one do the work.
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
    std::unordered_map<std::string_view, const TAVXPLMCSACADObject*> byFolder;
    const TAVXPLMCSACADObject* previous = nullptr;
    for (TAVXPLMCSACADObject& object : m_objects) {
        if (previous && previous->m_localFolder == object.m_localFolder &&
            previous->m_storedFolder == object.m_storedFolder) {
            continue; // already shared
        }
        const KORUnicodeString& folder = object.GetLocalFolder();
        const auto [known, added] = byFolder.emplace(folder.view(), &object);
        if (!added) {
            object.ShareFoldersWith(*known->second);
        }
        previous = &object;
    }
    m_byCadid.reserve(m_objects.size());
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        m_byCadid.emplace(m_objects[i].GetCadid().str(), i);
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
