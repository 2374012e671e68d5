// Decides which mode or action class serves a step of a check-out conversation and creates
// it directly, with the step's client context (and, for download modes, its request and
// response and shared memory).
#pragma once

#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheck.h"
#include "checkout/TAVXPLMCSACheckoutExModeDownload.h"
#include "overwrite/TAVXPLMCSACheckoutExActionOverwrite.h"

class TAVXPLMCSACheckoutExFactory {
public:
    // "download", or "genericdownload" when the cached download command asks for it.
    static KORUnicodeString GetDownloadMode();
    // The same actions serve the download and the generic download conversation.
    static HRESULT
    GetCheckoutExFileSizeCheckInstance(const TAVIPLMCSAClientContext_var& context,
                                       KORVar<TAVXPLMCSACheckoutExActionFileSizeCheck>& action);
    static HRESULT
    GetCheckoutExOverwriteInstance(const TAVIPLMCSAClientContext_var& context,
                                   KORVar<TAVXPLMCSACheckoutExActionOverwrite>& action);
    // The download mode for a step that already has its request and response (the one-step
    // check-out, the follow-ups): it answers through the same response object.
    static HRESULT GetCheckoutExDownloadInstance(const TAVPLMCSACmdHdlr& owner,
                                                 KORVar<TAVXPLMCSACheckoutExModeDownload>& mode);
};
