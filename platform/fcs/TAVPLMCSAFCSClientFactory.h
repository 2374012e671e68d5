// Creates FCS clients by class name through the component runtime.
#pragma once

#include "fcs/TAVIPLMCSAFCSClient.h"

class TAVPLMCSAFCSClientFactory {
public:
    // className: "TAVPLMCSAFCSClient". On failure out is empty and the result is
    // REGDB_E_CLASSNOTREG, E_NOINTERFACE or E_INVALIDARG.
    static HRESULT CreateFCSClientObject(const KORUnicodeString& className,
                                         TAVIPLMCSAFCSClient_var& out);
};
