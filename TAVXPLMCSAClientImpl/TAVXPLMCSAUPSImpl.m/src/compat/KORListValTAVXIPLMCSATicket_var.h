// A list of ticket handles. Positions are 1-based here: operator[], InsertAt, Locate and
// RemovePosition take position 1 for the first element. Out-of-range positions give an empty
// handle or a failure code, never a crash. The list holds counted handles: inserting takes a
// reference, removing releases it.
#pragma once

#include "host/TAVXIPLMCSATicket.h"

#include <functional>
#include <vector>

class __attribute__((visibility("default"))) KORListValTAVXIPLMCSATicket_var {
public:
    using Compare = std::function<int(const TAVXIPLMCSATicket_var&, const TAVXIPLMCSATicket_var&)>;

    KORListValTAVXIPLMCSATicket_var() = default;
    explicit KORListValTAVXIPLMCSATicket_var(std::size_t capacity) { m_items.reserve(capacity); }
    KORListValTAVXIPLMCSATicket_var(std::size_t capacity, std::size_t /*increment*/) {
        m_items.reserve(capacity);
    }
    KORListValTAVXIPLMCSATicket_var(const KORListValTAVXIPLMCSATicket_var&) = default;
    KORListValTAVXIPLMCSATicket_var& operator=(const KORListValTAVXIPLMCSATicket_var&) = default;
    virtual ~KORListValTAVXIPLMCSATicket_var() = default;

    friend bool operator==(const KORListValTAVXIPLMCSATicket_var& a,
                           const KORListValTAVXIPLMCSATicket_var& b) {
        return a.m_items == b.m_items;
    }
    friend bool operator!=(const KORListValTAVXIPLMCSATicket_var& a,
                           const KORListValTAVXIPLMCSATicket_var& b) {
        return !(a == b);
    }

    // The handle at a 1-based position; empty outside 1..Size().
    TAVXIPLMCSATicket_var operator[](std::size_t position) const;
    void Append(const TAVXIPLMCSATicket_var& ticket) { m_items.push_back(ticket); }
    // Inserts so that the ticket ends at the 1-based position (1..Size()+1).
    HRESULT InsertAt(std::size_t position, const TAVXIPLMCSATicket_var& ticket);
    // The first 1-based position at or after start (1-based) holding the same ticket; 0 when
    // none, when start is 0 or when start is past the end.
    std::size_t Locate(const TAVXIPLMCSATicket_var& ticket, std::size_t start = 1) const;
    HRESULT RemovePosition(std::size_t position);
    void RemoveAll() { m_items.clear(); }
    void QuickSort(const Compare& compare);
    std::size_t Size() const { return m_items.size(); }

protected:
    std::vector<TAVXIPLMCSATicket_var> m_items;
};
