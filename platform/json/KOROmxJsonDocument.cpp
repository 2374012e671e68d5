/*
 * Finds and appends object members by key, using hash indexes kept beside the large objects. A
 * lookup for reading uses an index only if there is one, while a lookup for a change builds it
 * first. One map, keyed by the address of the member vector, serves all objects of the document.
 * The order of calls therefore matters: an index has to go before its object is destroyed or its
 * members shift, and indexes from another document come in once its root has been moved.
 */
#include "json/KOROmxJsonDocument.h"

#include <string>
#include <vector>

using nlohmann::ordered_json;

namespace {

using Members = KOROmxJsonDocument::Members;

Members::iterator Linear(Members& members, std::string_view key) {
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->first == key) {
            return it;
        }
    }
    return members.end();
}

} // namespace

Members::iterator KOROmxJsonDocument::Find(Members& members, std::string_view key) const {
    if (members.size() < IndexFrom || m_indexes.empty()) {
        return Linear(members, key);
    }
    const auto found = m_indexes.find(&members);
    if (found == m_indexes.end()) {
        return Linear(members, key);
    }
    // Different keys can share a hash, so the whole range is tried and each hit is compared with
    // the member's real key.
    const auto [first, last] = found->second.equal_range(Hash(key));
    for (auto hit = first; hit != last; ++hit) {
        if (hit->second < members.size() &&
            (members.begin() + static_cast<std::ptrdiff_t>(hit->second))->first == key) {
            return members.begin() + static_cast<std::ptrdiff_t>(hit->second);
        }
    }
    // A miss in the index counts as absent, with no linear search after it, so an index must list
    // every member of its object.
    return members.end();
}

KOROmxJsonDocument::Index& KOROmxJsonDocument::Build(const Members& members) {
    Index index;
    index.reserve(members.size() * 2);
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Positions are stored rather than pointers, because appending can move the members to new
        // memory.
        index.emplace(Hash((members.begin() + static_cast<std::ptrdiff_t>(i))->first), i);
    }
    // Stored only when complete, so an exception in the loop leaves no partial index behind.
    return m_indexes[&members] = std::move(index);
}

Members::iterator KOROmxJsonDocument::FindForChange(Members& members, std::string_view key) {
    if (members.size() >= IndexFrom && m_indexes.find(&members) == m_indexes.end()) {
        Build(members);
    }
    return Find(members, key);
}

void KOROmxJsonDocument::AppendMember(Members& members, std::string_view key, ordered_json& value) {
    auto found = m_indexes.find(&members);
    // With 31 members, the 32nd brings the index into being: Build covers positions 0 to 30 and
    // the new member is entered below as 31.
    if (found == m_indexes.end() && members.size() + 1 >= IndexFrom) {
        // Built (and so allocated) before the member goes in, so a failure changes nothing.
        Build(members);
        found = m_indexes.find(&members);
    }
    const std::size_t position = members.size();
    Index::iterator entry;
    if (found != m_indexes.end()) {
        entry = found->second.emplace(Hash(key), position);
    }
    try {
        std::string name(key);
        // ordered_map's own emplace searches the keys again; the key is known to be absent.
        static_cast<Members::Container&>(members).emplace_back(std::move(name), std::move(value));
    } catch (...) {
        if (found != m_indexes.end()) {
            // Erased by iterator, so other keys with the same hash keep their entries.
            found->second.erase(entry);
        }
        throw;
    }
}

void KOROmxJsonDocument::Forget(const ordered_json& node) noexcept {
    if (m_indexes.empty() || !node.is_structured()) {
        return;
    }
    // An explicit stack: documents may nest deeply.
    try {
        std::vector<const ordered_json*> pending{&node};
        while (!pending.empty() && !m_indexes.empty()) {
            const ordered_json* current = pending.back();
            pending.pop_back();
            if (current->is_object()) {
                const auto* members = current->get_ptr<const ordered_json::object_t*>();
                // The walk goes on below an object without an index of its own, since a smaller
                // object can hold an indexed one.
                m_indexes.erase(members);
                for (const auto& member : *members) {
                    if (member.second.is_structured()) {
                        pending.push_back(&member.second);
                    }
                }
            } else if (current->is_array()) {
                for (const auto& element : *current->get_ptr<const ordered_json::array_t*>()) {
                    if (element.is_structured()) {
                        pending.push_back(&element);
                    }
                }
            }
        }
    } catch (...) {
        // Out of memory for the walk: forgetting every index is always right.
        m_indexes.clear();
    }
}

void KOROmxJsonDocument::Invalidate(const Members& members) noexcept {
    m_indexes.erase(&members);
}

void KOROmxJsonDocument::TakeIndexes(KOROmxJsonDocument& from) noexcept {
    try {
        m_indexes.merge(from.m_indexes);
    } catch (...) {
        // Without their indexes the moved objects are searched linearly, still rightly.
    }
    // Entries left over would name objects that this document no longer holds.
    from.m_indexes.clear();
}
