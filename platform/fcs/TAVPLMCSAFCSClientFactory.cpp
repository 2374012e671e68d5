/*
 * Turns a class name into an FCS client, emptying out before anything else so that a failed call
 * cannot leave an earlier object there.
 */
#include "fcs/TAVPLMCSAFCSClientFactory.h"

#include "core/KORComponentRuntime.h"
#include "fcs/TAVPLMCSAFCSClient.h"

HRESULT TAVPLMCSAFCSClientFactory::CreateFCSClientObject(const KORUnicodeString& className,
                                                         TAVIPLMCSAFCSClient_var& out) {
    out.Reset();
    if (className.IsEmpty()) {
        return E_INVALIDARG;
    }
    TAVPLMCSAFCSClient::MetaObject();
    return KORComponentRuntime::CreateInstance(className, out);
}
