// The check-out action interface; the actions themselves come with check-out.
#pragma once

#include "host/TAVPLMCSAHost.h"

#define IID_TAVXIPLMCSACheckoutExAction "{A010AC13-D823-4F34-A5A1-0A898CEB5D56}"

class TAVXIPLMCSACheckoutExAction : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVXIPLMCSACheckoutExAction)
};

using TAVXIPLMCSACheckoutExAction_var = KORVar<TAVXIPLMCSACheckoutExAction>;
