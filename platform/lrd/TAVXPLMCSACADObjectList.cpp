/*
 * Builds the objects of a list on several threads, has equal folder texts held once and keeps a
 * hash table from cadid to position. Read clears the old state, fills m_objects, shares the
 * folders and ends with Reindex; Find goes through SlotOf. The table holds positions and no texts,
 * so a cadid must not change while its object is indexed: AssignCadid takes the object out, writes
 * the cadid and puts it back.
 */
#include "lrd/TAVXPLMCSACADObjectList.h"

#include "core/TAVPLMCSAParallelFor.h"

#include <algorithm>
#include <string_view>

HRESULT TAVXPLMCSACADObjectList::Read(const KORIDOMElement& node) {
    // Cleared before the null test, so a refused node leaves an empty list and not the old
    // objects.
    m_objects.clear();
    m_byCadid = {};
    m_usedSlots = 0;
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
    // The walk goes from sibling to sibling; the vector gives the threads a count and access by
    // position.
    std::vector<KORIDOMElement> elements;
    for (KORIDOMElement element = m_list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        elements.push_back(element);
    }
    // The objects only read the document: long lists are built on several threads, each
    // object in its own place.
    m_objects.resize(elements.size());
    // Objects of one folder hold its text once: each thread shares the folders of the object
    // it built before, and the pass below those of the whole list.
    const auto workingDirectory = std::make_shared<const KORUnicodeString>(m_workingDirectory);
    // Kept per thread: it points to an object the same thread has finished, so no thread reads one
    // that another is still building.
    struct Previous {
        const TAVXPLMCSACADObject* object = nullptr;
    };
    TAVPLMCSAParallelFor::Run<Previous>(
        elements.size(), TAVPLMCSAParallelFor::ThreadsFor(elements.size(), 512, MaxReadThreads), 1,
        [this, &elements, &workingDirectory](std::size_t i, Previous& previous) {
            m_objects[i] = TAVXPLMCSACADObject(elements[i], workingDirectory);
            if (previous.object) {
                m_objects[i].ShareFoldersWith(*previous.object);
            }
            previous.object = &m_objects[i];
        });
    // The keys are views into the folder text of the first object with that local folder. The pass
    // does not change that object again, so the views stay valid.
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
    Reindex(m_objects.size());
    return S_OK;
}

// Probes slot after slot from the cadid's hash. A free slot ends the search, while an erased one
// is stepped over because the cadid may lie behind it. The loop ends because at least half the
// slots are free.
std::size_t TAVXPLMCSACADObjectList::SlotOf(std::string_view cadid) const {
    if (m_byCadid.empty()) {
        return npos;
    }
    // The table size is a power of two, so the mask wraps around: with 16 slots, slot 15 is
    // followed by (15 + 1) & 15 = 0.
    const std::size_t mask = m_byCadid.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>()(cadid) & mask;;
         slot = (slot + 1) & mask) {
        const std::uint32_t held = m_byCadid[slot];
        if (held == kFree) {
            return npos;
        }
        if (held != kErased && m_objects[held - 1].GetCadid() == cadid) {
            return slot;
        }
    }
}

void TAVXPLMCSACADObjectList::Index(std::size_t at) {
    const std::string_view cadid = m_objects[at].GetCadid();
    if (SlotOf(cadid) != npos) {
        return; // the first object of a cadid keeps it
    }
    // Keeps the table at most half used: with 16 slots the eighth still fits (2 * 8 = 16), the
    // ninth makes a larger or cleaned table first.
    if (2 * (m_usedSlots + 1) > m_byCadid.size()) {
        Reindex(m_objects.size() + 1);
    }
    // Taken after the possible rebuild, which can change the table size.
    const std::size_t mask = m_byCadid.size() - 1;
    std::size_t slot = std::hash<std::string_view>()(cadid) & mask;
    while (m_byCadid[slot] != kFree && m_byCadid[slot] != kErased) {
        slot = (slot + 1) & mask;
    }
    // An erased slot that is used again was already counted.
    m_usedSlots += m_byCadid[slot] == kFree ? 1 : 0;
    m_byCadid[slot] = static_cast<std::uint32_t>(at + 1);
}

void TAVXPLMCSACADObjectList::Unindex(std::size_t at) {
    const std::size_t slot = SlotOf(m_objects[at].GetCadid());
    // A later object with the same cadid is not in the table, so the slot may belong to another
    // object and must then stay. Marking it free instead of erased would cut off cadids placed
    // behind it.
    if (slot != npos && m_byCadid[slot] == at + 1) {
        m_byCadid[slot] = kErased;
    }
}

// The count is the number of objects to make room for and must not be below the number placed, as
// placing does not grow the table. For 100 objects the size doubles from 16 to 256, the first
// power of two that reaches 200.
void TAVXPLMCSACADObjectList::Reindex(std::size_t count) {
    std::size_t slots = 16;
    while (slots < 2 * count) {
        slots *= 2;
    }
    // Made again from the objects in their order: the first of each cadid is found, as when
    // they were read (an object whose cadid was taken from it is left out).
    std::vector<std::uint32_t> old = std::move(m_byCadid);
    m_byCadid.assign(slots, kFree);
    m_usedSlots = 0;
    const std::size_t mask = slots - 1;
    const auto place = [&](std::size_t at) {
        const std::string_view cadid = m_objects[at].GetCadid();
        if (SlotOf(cadid) != npos) {
            return;
        }
        std::size_t slot = std::hash<std::string_view>()(cadid) & mask;
        while (m_byCadid[slot] != kFree) {
            slot = (slot + 1) & mask;
        }
        m_byCadid[slot] = static_cast<std::uint32_t>(at + 1);
        ++m_usedSlots;
    };
    // No table yet, as after the clearing in Read: every object is a candidate.
    if (old.empty()) {
        for (std::size_t at = 0; at < m_objects.size(); ++at) {
            place(at);
        }
        return;
    }
    std::vector<std::uint32_t> indexed;
    indexed.reserve(count);
    for (const std::uint32_t held : old) {
        if (held != kFree && held != kErased) {
            indexed.push_back(held - 1);
        }
    }
    // The old table gives the positions in hash order; sorting brings back the order of the list.
    std::sort(indexed.begin(), indexed.end());
    for (const std::uint32_t at : indexed) {
        place(at);
    }
}

TAVXPLMCSACADObject* TAVXPLMCSACADObjectList::Find(std::string_view cadid) {
    const std::size_t slot = SlotOf(cadid);
    return slot == npos ? nullptr : &m_objects[m_byCadid[slot] - 1];
}

const TAVXPLMCSACADObject* TAVXPLMCSACADObjectList::Find(std::string_view cadid) const {
    const std::size_t slot = SlotOf(cadid);
    return slot == npos ? nullptr : &m_objects[m_byCadid[slot] - 1];
}

HRESULT TAVXPLMCSACADObjectList::AssignCadid(TAVXPLMCSACADObject& object,
                                             const KORUnicodeString& cadid) {
    // The position comes from the address, so the object must be the list's own and not a copy.
    const std::size_t at = static_cast<std::size_t>(&object - m_objects.data());
    if (at >= m_objects.size()) {
        return E_INVALIDARG;
    }
    // Has to come before the write, because the slot is found by the cadid the object still has.
    // Index then uses whatever cadid the object holds, also after a failed write.
    Unindex(at);
    const HRESULT hr = object.SetCadid(cadid);
    Index(at);
    return hr;
}
