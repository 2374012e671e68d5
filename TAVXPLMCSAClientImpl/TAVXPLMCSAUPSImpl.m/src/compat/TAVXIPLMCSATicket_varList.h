// The exported ticket list. Index access ([] and the iterators) is 0-based; Locate and
// RemovePosition stay 1-based as in the value list. Pop and Peek on an empty list give an
// empty handle. Appending a list to itself appends one copy of its elements.
#pragma once

#include "compat/KORListValTAVXIPLMCSATicket_var.h"

class TAVXIPLMCSATicket_varListIterator;
class const_TAVXIPLMCSATicket_varListIterator;

// Orders tickets by location name, then location URL.
int TAVXIPLMCSATicket_varSortCompare(const TAVXIPLMCSATicket_var& a,
                                     const TAVXIPLMCSATicket_var& b);

class __attribute__((visibility("default"))) TAVXIPLMCSATicket_varList
    : public KORListValTAVXIPLMCSATicket_var {
public:
    TAVXIPLMCSATicket_varList() = default;
    explicit TAVXIPLMCSATicket_varList(const std::vector<TAVXIPLMCSATicket_var>& tickets) {
        m_items = tickets;
    }

    // The handle at a 0-based index; empty outside 0..Size()-1.
    TAVXIPLMCSATicket_var operator[](std::size_t index) const {
        return KORListValTAVXIPLMCSATicket_var::operator[](index + 1);
    }
    void Push(const TAVXIPLMCSATicket_var& ticket) { Append(ticket); }
    void AppendList(const TAVXIPLMCSATicket_varList& other);
    void Prepend(const TAVXIPLMCSATicket_var& ticket) { m_items.insert(m_items.begin(), ticket); }
    TAVXIPLMCSATicket_var Pop();
    TAVXIPLMCSATicket_var Peek() const {
        return m_items.empty() ? TAVXIPLMCSATicket_var() : m_items.back();
    }
    std::size_t Locate(const TAVXIPLMCSATicket_var& ticket) const {
        return KORListValTAVXIPLMCSATicket_var::Locate(ticket, 1);
    }
    void Sort() { QuickSort(&TAVXIPLMCSATicket_varSortCompare); }

    TAVXIPLMCSATicket_varListIterator begin();
    TAVXIPLMCSATicket_varListIterator end();
    const_TAVXIPLMCSATicket_varListIterator begin() const;
    const_TAVXIPLMCSATicket_varListIterator end() const;
};

class TAVXIPLMCSATicket_varListIterator {
public:
    TAVXIPLMCSATicket_varListIterator(TAVXIPLMCSATicket_varList* list, std::size_t index)
        : m_list(list), m_index(index) {}
    // Equal on the same list when the indices are equal or both lie outside the list.
    friend bool operator==(const TAVXIPLMCSATicket_varListIterator& a,
                           const TAVXIPLMCSATicket_varListIterator& b) {
        if (a.m_list != b.m_list) {
            return false;
        }
        const std::size_t size = a.m_list ? a.m_list->Size() : 0;
        return a.m_index == b.m_index || (a.m_index >= size && b.m_index >= size);
    }
    TAVXIPLMCSATicket_varListIterator& operator++() {
        ++m_index;
        return *this;
    }
    TAVXIPLMCSATicket_var operator*() const { return (*m_list)[m_index]; }

private:
    TAVXIPLMCSATicket_varList* m_list;
    std::size_t m_index;
};

class const_TAVXIPLMCSATicket_varListIterator {
public:
    const_TAVXIPLMCSATicket_varListIterator(const TAVXIPLMCSATicket_varList* list,
                                            std::size_t index)
        : m_list(list), m_index(index) {}
    friend bool operator==(const const_TAVXIPLMCSATicket_varListIterator& a,
                           const const_TAVXIPLMCSATicket_varListIterator& b) {
        if (a.m_list != b.m_list) {
            return false;
        }
        const std::size_t size = a.m_list ? a.m_list->Size() : 0;
        return a.m_index == b.m_index || (a.m_index >= size && b.m_index >= size);
    }
    const_TAVXIPLMCSATicket_varListIterator& operator++() {
        ++m_index;
        return *this;
    }
    TAVXIPLMCSATicket_var operator*() const { return (*m_list)[m_index]; }

private:
    const TAVXIPLMCSATicket_varList* m_list;
    std::size_t m_index;
};
