/*
 * Reads the conversation's mode from the cached download command and builds the objects that serve
 * one step. The two action getters hand over only the step's client context, so the request and
 * the tables reach an action as arguments of its later calls. The download getter instead passes
 * on the owner's command name, context, request, response and shared memory, so that the new mode
 * answers through the owner's response. An exception during construction comes back as E_FAIL.
 */
#include "checkout/TAVXPLMCSACheckoutExFactory.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSAXmlNodeCache.h"

TAVPLMCSA_TRACE_CHANNELS()

KORUnicodeString TAVXPLMCSACheckoutExFactory::GetDownloadMode() {
    // The plain mode is the default, also when no download command is cached. The result has one
    // fixed spelling: a cached "GenericDownload" gives "genericdownload", so callers can compare
    // it with ==.
    KORUnicodeString mode = "download";
    const TAVXPLMCSAXmlNodeCache_var command = TAVXPLMCSAXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::DownloadCommand));
    if (command && command->Get().GetAttribute("mode").EqualsIgnoreCase("genericdownload")) {
        mode = "genericdownload";
    }
    g_traceDetails.Trace("DownloadMode is : %s", mode.c_str());
    return mode;
}

HRESULT TAVXPLMCSACheckoutExFactory::GetCheckoutExFileSizeCheckInstance(
    const TAVIPLMCSAClientContext_var& context,
    KORVar<TAVXPLMCSACheckoutExActionFileSizeCheck>& action) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExFactory::GetCheckoutExFileSizeCheckInstance");
    // One action class serves both conversations; the answers tell them apart.
    GetDownloadMode();
    try {
        // The parameter is assigned only after construction succeeded; on E_FAIL it still holds
        // what the caller passed in.
        action = KORVar<TAVXPLMCSACheckoutExActionFileSizeCheck>(
            new TAVXPLMCSACheckoutExActionFileSizeCheck());
    } catch (...) {
        return step.Return(E_FAIL);
    }
    action->SetClientContext(context);
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckoutExFactory::GetCheckoutExOverwriteInstance(
    const TAVIPLMCSAClientContext_var& context,
    KORVar<TAVXPLMCSACheckoutExActionOverwrite>& action) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExFactory::GetCheckoutExOverwriteInstance");
    // One action class serves both conversations; the answers tell them apart.
    GetDownloadMode();
    try {
        action =
            KORVar<TAVXPLMCSACheckoutExActionOverwrite>(new TAVXPLMCSACheckoutExActionOverwrite());
    } catch (...) {
        return step.Return(E_FAIL);
    }
    action->SetClientContext(context);
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckoutExFactory::GetCheckoutExDownloadInstance(
    const TAVPLMCSACmdHdlr& owner, KORVar<TAVXPLMCSACheckoutExModeDownload>& mode) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExFactory::GetCheckoutExDownloadInstance");
    try {
        mode = KORVar<TAVXPLMCSACheckoutExModeDownload>(new TAVXPLMCSACheckoutExModeDownload());
    } catch (...) {
        return step.Return(E_FAIL);
    }
    mode->SetCommandName(owner.GetCommandName());
    mode->SetClientContext(owner.GetClientContext());
    mode->SetRequestObject(owner.GetRequestObject());
    // Sharing the response lets the owner see through IsPublished whether the mode has already
    // reported a failure.
    mode->SetResponseObject(owner.GetResponseObject());
    mode->SetFCSSharedMemoryObject(owner.GetFCSSharedMemoryObject());
    mode->SetMCSSharedMemoryObject(owner.GetMCSSharedMemoryObject());
    // The same context goes in a second time because the handler side and the check-out mode side
    // have separate setters.
    mode->SetModeClientContext(owner.GetClientContext());
    return step.Return(S_OK);
}
