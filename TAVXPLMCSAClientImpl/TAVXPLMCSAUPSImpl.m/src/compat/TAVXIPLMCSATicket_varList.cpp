/*
 * Adds ordering, stack-like access and iteration to the ticket list. Iterators hold a list pointer
 * and an index and read through the list's 0-based operator.
 */
#include "compat/TAVXIPLMCSATicket_varList.h"

int TAVXIPLMCSATicket_varSortCompare(const TAVXIPLMCSATicket_var& a,
                                     const TAVXIPLMCSATicket_var& b) {
    // Empty handles sort before tickets and equal each other, so neither is dereferenced below.
    if (!a || !b) {
        return a ? 1 : (b ? -1 : 0);
    }
    const int byName = a->GetLocationName().str().compare(b->GetLocationName().str());
    return byName != 0 ? byName : a->GetLocationURL().str().compare(b->GetLocationURL().str());
}

void TAVXIPLMCSATicket_varList::AppendList(const TAVXIPLMCSATicket_varList& other) {
    const std::vector<TAVXIPLMCSATicket_var> copy = other.m_items; // safe for other == *this
    m_items.insert(m_items.end(), copy.begin(), copy.end());
}

TAVXIPLMCSATicket_var TAVXIPLMCSATicket_varList::Pop() {
    if (m_items.empty()) {
        return {};
    }
    // Copied before pop_back destroys the list's own handle.
    TAVXIPLMCSATicket_var last = m_items.back();
    m_items.pop_back();
    return last;
}

TAVXIPLMCSATicket_varListIterator TAVXIPLMCSATicket_varList::begin() {
    return {this, 0};
}
TAVXIPLMCSATicket_varListIterator TAVXIPLMCSATicket_varList::end() {
    // With 3 tickets this is index 3, where dereferencing gives an empty handle.
    return {this, Size()};
}
const_TAVXIPLMCSATicket_varListIterator TAVXIPLMCSATicket_varList::begin() const {
    return {this, 0};
}
const_TAVXIPLMCSATicket_varListIterator TAVXIPLMCSATicket_varList::end() const {
    return {this, Size()};
}
