/*
 * Appends tickets in call order, refusing an empty handle and turning an exception from the
 * growing list into E_OUTOFMEMORY.
 */
#include "fcs/TAVXPLMCSATicketInfo.h"

#include "core/TAVPLMCSAFramework.h"

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSATicketInfo, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVXPLMCSATicketInfo)

HRESULT TAVXPLMCSATicketInfo::AddTicket(const TAVXIPLMCSATicket_var& ticket) {
    if (!ticket) {
        return E_INVALIDARG;
    }
    try {
        m_tickets.push_back(ticket);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
