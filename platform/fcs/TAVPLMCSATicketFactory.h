// Creates ticket objects by class name through the component runtime.
#pragma once

#include "fcs/TAVXIPLMCSATicket.h"

class TAVPLMCSATicketFactory {
public:
    // className: "TAVXPLMCSATicket" (or any class bound to TAVXIPLMCSATicket). On failure out
    // is empty and the result is REGDB_E_CLASSNOTREG, E_NOINTERFACE or E_INVALIDARG.
    static HRESULT CreateTicketObject(const KORUnicodeString& className,
                                      TAVXIPLMCSATicket_var& out);
};
