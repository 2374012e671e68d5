// The CAD objects of a request or a server answer, read once (TAVXPLMCSACADObject).
//
// Contract:
// - Read takes the node itself when it is a "cadobjectlist", else the first "cadobjectlist"
//   below it (in document order); only that list is read. Every element child is one object,
//   in document order, whatever its tag name; other children are skipped. A node without a
//   list gives no objects and S_OK; a null node is E_INVALIDARG. A second Read replaces the
//   objects.
// - The working directory is the "workingdirectory" of the document element of node's
//   document; it locates objects without "dirname" (TAVXPLMCSACADFileLocator).
// - Find looks an object up by cadid in constant time (the first of that cadid when a list
//   gives one twice); AssignCadid writes a cadid back and keeps the lookup right. Pointers
//   and references to objects stay valid until the next Read.
// - Objects and the document share their elements: writes through an object reach the
//   document that is sent to the server or given to the integration.
#pragma once

#include "lrd/TAVXPLMCSACADObject.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TAVXPLMCSACADObjectList {
public:
    HRESULT Read(const KORIDOMElement& node);

    const KORUnicodeString& GetWorkingDirectory() const { return m_workingDirectory; }
    // The "cadobjectlist" element read; null when the node had none.
    const KORIDOMElement& GetListElement() const { return m_list; }

    // Read builds long lists on up to this many threads.
    static constexpr std::size_t MaxReadThreads = 8;
    std::size_t Size() const { return m_objects.size(); }
    bool IsEmpty() const { return m_objects.empty(); }
    TAVXPLMCSACADObject& operator[](std::size_t i) { return m_objects[i]; }
    const TAVXPLMCSACADObject& operator[](std::size_t i) const { return m_objects[i]; }
    auto begin() { return m_objects.begin(); }
    auto end() { return m_objects.end(); }
    auto begin() const { return m_objects.begin(); }
    auto end() const { return m_objects.end(); }

    TAVXPLMCSACADObject* Find(std::string_view cadid);
    const TAVXPLMCSACADObject* Find(std::string_view cadid) const;
    HRESULT AssignCadid(TAVXPLMCSACADObject& object, const KORUnicodeString& cadid);

private:
    // The index by cadid: open addressing over the objects' own cadids (no copy of them), a
    // slot being an object's position + 1, kFree or kErased; at most half the slots are used.
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kErased = UINT32_MAX;
    static constexpr std::size_t npos = SIZE_MAX;
    std::size_t SlotOf(std::string_view cadid) const; // the slot holding cadid, or npos
    void Index(std::size_t at);                       // keeps an indexed cadid's first object
    void Unindex(std::size_t at);
    void Reindex(std::size_t slots);

    KORIDOMElement m_list;
    KORUnicodeString m_workingDirectory;
    std::vector<TAVXPLMCSACADObject> m_objects;
    std::vector<std::uint32_t> m_byCadid;
    std::size_t m_usedSlots = 0; // objects and erased slots
};
