// A string-keyed dictionary: insert replaces, a missing key yields an empty value, and
// iteration follows insertion order, so output built from it is the same on every run.
#pragma once

#include "core/KORUnicodeString.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template <class V> class KORDictionary {
public:
    using Entry = std::pair<KORUnicodeString, V>;

    explicit KORDictionary(std::size_t buckets = 53) { m_index.reserve(buckets); }

    void Insert(const KORUnicodeString& key, V value) {
        const auto hit = m_index.find(key.str());
        if (hit != m_index.end()) {
            m_entries[hit->second].second = std::move(value);
            return;
        }
        m_index.emplace(key.str(), m_entries.size());
        m_entries.emplace_back(key, std::move(value));
    }

    // The value under key, or an empty value.
    V Find(const KORUnicodeString& key) const {
        const V* found = Lookup(key);
        return found ? *found : V();
    }
    const V* Lookup(const KORUnicodeString& key) const {
        const auto hit = m_index.find(key.str());
        return hit == m_index.end() ? nullptr : &m_entries[hit->second].second;
    }
    V* Lookup(const KORUnicodeString& key) {
        const auto hit = m_index.find(key.str());
        return hit == m_index.end() ? nullptr : &m_entries[hit->second].second;
    }
    bool Contains(const KORUnicodeString& key) const { return m_index.count(key.str()) != 0; }

    bool Erase(const KORUnicodeString& key) {
        const auto hit = m_index.find(key.str());
        if (hit == m_index.end()) {
            return false;
        }
        const std::size_t at = hit->second;
        m_index.erase(hit);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
        for (auto& slot : m_index) {
            if (slot.second > at) {
                --slot.second;
            }
        }
        return true;
    }

    // Room for count entries, so that many inserts neither rehash nor move entries.
    void Reserve(std::size_t count) {
        m_entries.reserve(count);
        m_index.reserve(count);
    }
    std::size_t Size() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }
    void Clear() {
        m_entries.clear();
        m_index.clear();
    }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
};

using KORStringDictionary = KORDictionary<KORUnicodeString>;
