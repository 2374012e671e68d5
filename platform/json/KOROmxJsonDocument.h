// The storage behind every handle of one JSON document: the root node and an index of the keys
// of its large objects.
//
// The nodes are nlohmann's ordered_json, whose objects keep their members in a vector, so a key
// is found by a linear search. For objects of IndexFrom members or more the document keeps a hash
// index beside them: key hash -> position. Each entry belongs to an object (by the address of its
// member vector, which stays put while the node moves around) and is kept right by every change
// made through the handles: a new member is added to it, a removed member drops it (it is built
// again at the next change), and every object destroyed or moved out of a replaced value is
// forgotten before it goes. Every hit is checked against the member's key, so an index never
// gives a wrong member.
//
// Only the json library sees this class; reads never change it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>
#include <unordered_map>

class KOROmxJsonDocument {
public:
    using Members = nlohmann::ordered_json::object_t;

    // Objects smaller than this are searched linearly.
    static constexpr std::size_t IndexFrom = 32;

    explicit KOROmxJsonDocument(nlohmann::ordered_json&& root) : m_root(std::move(root)) {}
    KOROmxJsonDocument(const KOROmxJsonDocument&) = delete;
    KOROmxJsonDocument& operator=(const KOROmxJsonDocument&) = delete;

    nlohmann::ordered_json& Root() { return m_root; }

    // The member with the key, or members.end(). Uses the index when there is one.
    Members::iterator Find(Members& members, std::string_view key) const;
    // The member with the key (for a change): builds the index when the object is large and has
    // none yet. Throws std::bad_alloc when memory runs out.
    Members::iterator FindForChange(Members& members, std::string_view key);
    // Appends a new member (the key must be absent) and indexes it. On an exception nothing
    // changed and the value was not moved from.
    void AppendMember(Members& members, std::string_view key, nlohmann::ordered_json& value);
    // Call before the node is destroyed, replaced or moved out of this document: forgets the
    // index of every object in it.
    void Forget(const nlohmann::ordered_json& node) noexcept;
    // Call before a member of the object is removed: its positions are about to shift.
    void Invalidate(const Members& members) noexcept;
    // Takes over the indexes of another document whose root was just moved into this one.
    void TakeIndexes(KOROmxJsonDocument& from) noexcept;

private:
    using Index = std::unordered_multimap<std::size_t, std::size_t>;

    static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
    Index& Build(const Members& members);

    nlohmann::ordered_json m_root;
    std::unordered_map<const Members*, Index> m_indexes;
};
