// A string-keyed dictionary: insert replaces, a missing key yields an empty value, and
// iteration follows insertion order, so output built from it is the same on every run.
//
// Each key is held once, in its entry. A dictionary of a few entries is searched entry by
// entry; a larger one keeps an open-addressing index of entry numbers beside the entries, so
// that a lookup takes constant time and an entry costs its key and value and about eight
// bytes more (a dictionary is one per object of a request in many places). Pointers to values
// stay valid until the next insert of a new key, erase or clear.
#pragma once

#include "core/KORUnicodeString.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class V> class KORDictionary {
public:
    using Entry = std::pair<KORUnicodeString, V>;

    // The bucket count of the host's dictionaries is a hint only: the index grows with the
    // entries.
    explicit KORDictionary(std::size_t buckets = 53) { static_cast<void>(buckets); }

    void Insert(const KORUnicodeString& key, V value) {
        const std::size_t at = IndexOf(key.view());
        if (at != npos) {
            m_entries[at].second = std::move(value);
            return;
        }
        m_entries.emplace_back(key, std::move(value));
        Indexed(m_entries.size() - 1);
    }

    // The value under key, or an empty value.
    V Find(const KORUnicodeString& key) const {
        const V* found = Lookup(key);
        return found ? *found : V();
    }
    const V* Lookup(const KORUnicodeString& key) const {
        const std::size_t at = IndexOf(key.view());
        return at == npos ? nullptr : &m_entries[at].second;
    }
    V* Lookup(const KORUnicodeString& key) {
        const std::size_t at = IndexOf(key.view());
        return at == npos ? nullptr : &m_entries[at].second;
    }
    bool Contains(const KORUnicodeString& key) const { return IndexOf(key.view()) != npos; }
    // The place of the key's entry in the insertion order (as iteration gives it), or Size()
    // when there is none; valid until the next erase.
    std::size_t PositionOf(const KORUnicodeString& key) const {
        const std::size_t at = IndexOf(key.view());
        return at == npos ? m_entries.size() : at;
    }

    bool Erase(const KORUnicodeString& key) {
        const std::size_t at = IndexOf(key.view());
        if (at == npos) {
            return false;
        }
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
        Reindex(m_slots.size());
        return true;
    }

    // Room for count entries, so that many inserts neither rehash nor move entries.
    void Reserve(std::size_t count) {
        m_entries.reserve(count);
        if (count > kLinear && SlotsFor(count) > m_slots.size()) {
            Reindex(SlotsFor(count));
        }
    }
    std::size_t Size() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }
    void Clear() {
        m_entries.clear();
        m_slots.clear();
    }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // Up to this many entries, no index: a search of so few is as fast as a hash.
    static constexpr std::size_t kLinear = 8;

    // A power of two at least twice count: the index is at most half full.
    static std::size_t SlotsFor(std::size_t count) {
        std::size_t slots = 16;
        while (slots < 2 * count) {
            slots *= 2;
        }
        return slots;
    }
    static std::size_t HashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

    std::size_t IndexOf(std::string_view key) const {
        if (m_slots.empty()) {
            for (std::size_t i = 0; i < m_entries.size(); ++i) {
                if (m_entries[i].first.view() == key) {
                    return i;
                }
            }
            return npos;
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = HashOf(key) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t held = m_slots[slot];
            if (held == 0) {
                return npos;
            }
            if (m_entries[held - 1].first.view() == key) {
                return held - 1;
            }
        }
    }

    // Enters entry number at into the index, growing it first when it would be over half full.
    void Indexed(std::size_t at) {
        if (m_slots.empty()) {
            if (m_entries.size() > kLinear) {
                Reindex(SlotsFor(m_entries.size()));
            }
            return;
        }
        if (2 * m_entries.size() > m_slots.size()) {
            Reindex(m_slots.size() * 2);
            return;
        }
        Place(at);
    }
    void Place(std::size_t at) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = HashOf(m_entries[at].first.view()) & mask;
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        m_slots[slot] = static_cast<std::uint32_t>(at + 1);
    }
    // Builds the index anew with the given number of slots (none: searched entry by entry
    // while the entries are few).
    void Reindex(std::size_t slots) {
        m_slots.clear();
        if (m_entries.size() <= kLinear && slots == 0) {
            return;
        }
        m_slots.assign(std::max(slots, SlotsFor(m_entries.size())), 0);
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            Place(i);
        }
    }

    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_slots; // entry number + 1; 0: free
};

using KORStringDictionary = KORDictionary<KORUnicodeString>;
