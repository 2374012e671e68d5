#include "fcs/TAVPLMCSATicketFactory.h"

#include "core/KORComponentRuntime.h"
#include "fcs/TAVXPLMCSATicket.h"

HRESULT TAVPLMCSATicketFactory::CreateTicketObject(const KORUnicodeString& className,
                                                   TAVXIPLMCSATicket_var& out) {
    out.Reset();
    if (className.IsEmpty()) {
        return E_INVALIDARG;
    }
    // Makes sure the ticket class is registered even when nothing else referenced it.
    TAVXPLMCSATicket::MetaObject();
    return KORComponentRuntime::CreateInstance(className, out);
}
