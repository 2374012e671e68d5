/*
 * Maps 1-based positions onto a zero-based vector: each method checks the position first, then
 * subtracts 1. Position 0 is never an element, which lets Locate use it for "not found".
 */
#include "compat/KORListValTAVXIPLMCSATicket_var.h"

#include <algorithm>

TAVXIPLMCSATicket_var KORListValTAVXIPLMCSATicket_var::operator[](std::size_t position) const {
    if (position == 0 || position > m_items.size()) {
        return {};
    }
    return m_items[position - 1];
}

HRESULT KORListValTAVXIPLMCSATicket_var::InsertAt(std::size_t position,
                                                  const TAVXIPLMCSATicket_var& ticket) {
    // One past the end is allowed here, unlike in RemovePosition: with 3 tickets, position 4
    // appends and 5 is refused.
    if (position == 0 || position > m_items.size() + 1) {
        return E_INVALIDARG;
    }
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position - 1), ticket);
    return S_OK;
}

std::size_t KORListValTAVXIPLMCSATicket_var::Locate(const TAVXIPLMCSATicket_var& ticket,
                                                    std::size_t start) const {
    // Start 0 must be caught, as i - 1 would wrap around.
    if (start == 0) {
        return 0;
    }
    for (std::size_t i = start; i <= m_items.size(); ++i) {
        if (m_items[i - 1] == ticket) {
            return i;
        }
    }
    return 0;
}

HRESULT KORListValTAVXIPLMCSATicket_var::RemovePosition(std::size_t position) {
    if (position == 0 || position > m_items.size()) {
        return E_INVALIDARG;
    }
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(position - 1));
    return S_OK;
}

void KORListValTAVXIPLMCSATicket_var::QuickSort(const Compare& compare) {
    if (!compare) {
        return;
    }
    // Stable, so tickets that compare equal keep their order. An empty compare function returned
    // above, since calling it would throw.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [&](const TAVXIPLMCSATicket_var& a, const TAVXIPLMCSATicket_var& b) {
                         return compare(a, b) < 0;
                     });
}
