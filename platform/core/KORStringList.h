// An ordered list of strings.
//
// Copies share their strings until one of them changes (copy on write): a list handed from
// the ticket to the transfer and on to the request costs its strings once, however many
// holders it has. A shared list is only read; a change copies it first, so copies held by
// other threads never see it.
#pragma once

#include "core/KORUnicodeString.h"

#include <atomic>
#include <initializer_list>
#include <memory>
#include <vector>

class KORStringList {
public:
    KORStringList() = default;
    KORStringList(std::initializer_list<KORUnicodeString> items) {
        if (items.size() > 0) {
            m_items = std::make_shared<Items>(items);
        }
    }

    void Append(const KORUnicodeString& item) { Own().push_back(item); }
    void Append(KORUnicodeString&& item) { Own().push_back(std::move(item)); }
    void Reserve(std::size_t count) { Own().reserve(count); }
    std::size_t Size() const { return m_items ? m_items->size() : 0; }
    bool IsEmpty() const { return Size() == 0; }
    void Clear() { m_items.reset(); }
    // Out-of-range reads yield an empty string.
    KORUnicodeString Get(std::size_t index) const {
        return index < Size() ? (*m_items)[index] : KORUnicodeString();
    }
    const KORUnicodeString& operator[](std::size_t index) const { return (*m_items)[index]; }
    bool Contains(const KORUnicodeString& item) const {
        for (const auto& it : Read()) {
            if (it == item) {
                return true;
            }
        }
        return false;
    }
    auto begin() const { return Read().begin(); }
    auto end() const { return Read().end(); }
    friend bool operator==(const KORStringList& a, const KORStringList& b) {
        return a.m_items == b.m_items || a.Read() == b.Read();
    }

private:
    using Items = std::vector<KORUnicodeString>;

    const Items& Read() const {
        static const Items empty;
        return m_items ? *m_items : empty;
    }
    // The items of this list alone, copied first when another list shares them.
    Items& Own() {
        if (!m_items) {
            m_items = std::make_shared<Items>();
        } else if (m_items.use_count() > 1) {
            m_items = std::make_shared<Items>(*m_items);
        } else {
            // The count is read relaxed. A copy another thread has just dropped read these
            // items before its release; the fence orders those reads before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *m_items;
    }

    std::shared_ptr<Items> m_items;
};
