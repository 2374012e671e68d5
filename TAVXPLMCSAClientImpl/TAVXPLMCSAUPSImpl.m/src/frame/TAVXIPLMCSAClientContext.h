// The plug-in's exported client-context interface: the few items its context adds.
#pragma once

#include "host/TAVPLMCSAHost.h"

#define IID_TAVXIPLMCSAClientContext "{35D23C14-2DA4-4BF6-8A23-26B119D659A7}"

class TAVXIPLMCSAClientContext : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVXIPLMCSAClientContext)
public:
    virtual KORStringList GetNameList() const = 0;
    virtual void SetNameList(const KORStringList& names) = 0;
    virtual bool GetStateFlag() const = 0;
    virtual void SetStateFlag(const bool& flag) = 0;
};

using TAVXIPLMCSAClientContext_var = KORVar<TAVXIPLMCSAClientContext>;
