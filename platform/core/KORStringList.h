// An ordered list of strings.
#pragma once

#include "core/KORUnicodeString.h"

#include <initializer_list>
#include <vector>

class KORStringList {
public:
    KORStringList() = default;
    KORStringList(std::initializer_list<KORUnicodeString> items) : m_items(items) {}

    void Append(const KORUnicodeString& item) { m_items.push_back(item); }
    std::size_t Size() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    void Clear() { m_items.clear(); }
    // Out-of-range reads yield an empty string.
    KORUnicodeString Get(std::size_t index) const {
        return index < m_items.size() ? m_items[index] : KORUnicodeString();
    }
    const KORUnicodeString& operator[](std::size_t index) const { return m_items[index]; }
    bool Contains(const KORUnicodeString& item) const {
        for (const auto& it : m_items) {
            if (it == item) {
                return true;
            }
        }
        return false;
    }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    friend bool operator==(const KORStringList&, const KORStringList&) = default;

private:
    std::vector<KORUnicodeString> m_items;
};
