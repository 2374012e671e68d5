// "checkoutEx": expands the structure, caches what the later steps need, and runs the download mode
// on the expand answer at once, so the integration gets a warning or the finished download from one
// command. Starts a new check-out conversation.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExMode.h"

class TAVXPLMCSACheckoutExOneStepDownload : public TAVPLMCSACmdHdlr,
                                            public TAVXPLMCSACheckoutExMode {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExOneStepDownload)
public:
    TAVXPLMCSACheckoutExOneStepDownload();

    HRESULT ExecuteCommand() override;
};
