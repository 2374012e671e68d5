/*
 * Carries a check-out on after the user answered a warning. Continue runs its stages in a fixed
 * order: files changed since the warning, then the size check if asked for, then the download. The
 * first check that fills the answer ends the step by publishing it, so one command brings at most
 * one new warning; a check that leaves the answer null lets the next stage run. What must outlast
 * the command is kept in the process-wide cache under the conversation's keys.
 */
#include "checkout/TAVXPLMCSACheckoutExFollowUp.h"

#include "checkout/TAVXPLMCSACheckoutExFactory.h"
#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSASimpleCache.h"
#include "overwrite/TAVXPLMCSALocalFileStamps.h"

TAVPLMCSA_TRACE_CHANNELS()

HRESULT TAVXPLMCSACheckoutExFollowUp::Fail(TAVPLMCSACmdHdlr& owner, const KORUnicodeString& message,
                                           HRESULT hr) {
    g_traceDetails.Trace(" CheckoutEx follow-up : %s", message.c_str());
    // Without a response object the message is only traced, and the failure code still goes back.
    if (owner.GetResponseObject()) {
        owner.GetResponseObject()->SetErrorMessage(message);
        owner.CreateFailureResponseContent(message, "", true);
    }
    // A caller may arrive with a success code, as Continue does when the factory succeeds but
    // gives no mode; E_FAIL keeps that from reading as success.
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT TAVXPLMCSACheckoutExFollowUp::Publish(TAVPLMCSACmdHdlr& owner,
                                              const KORIDOMElement& answer) {
    if (answer.IsNull()) {
        return Fail(owner, "Checkout failed: no answer was built");
    }
    // The whole document that owns the answer is published, not just the element. The owner must
    // have a response object here.
    return owner.GetResponseObject()->Publish(answer.GetOwnerDocument());
}

HRESULT TAVXPLMCSACheckoutExFollowUp::CheckConversation(TAVPLMCSACmdHdlr& owner,
                                                        const KORUnicodeString& key, bool generic) {
    // A missing key has two meanings. If no key of a conversation is cached, nothing is in
    // progress and the result is E_FAIL; if another one is, the answer does not fit the state and
    // the result is E_INVALIDARG, with the text chosen by the key.
    if (!TAVPLMCSACache::IsKeyPresentInCache(key)) {
        if (!TAVXPLMCSACheckoutExKeys::IsConversationPresent()) {
            return Fail(owner, "no check-out in progress");
        }
        return Fail(owner,
                    key == TAVXPLMCSACheckoutExKeys::CheckoutDataTable
                        ? KORUnicodeString("no size warning is waiting for an answer")
                        : KORUnicodeString("no overwrite warning is waiting for an answer"),
                    E_INVALIDARG);
    }
    // Without a cached download command the mode reads as "download", so a plain answer passes
    // here and a generic one is refused.
    const bool isGeneric = TAVXPLMCSACheckoutExFactory::GetDownloadMode() == "genericdownload";
    if (isGeneric != generic) {
        return Fail(owner,
                    isGeneric ? KORUnicodeString("the check-out in progress is a generic download: "
                                                 "its warnings are answered by the generic "
                                                 "follow-up commands")
                              : KORUnicodeString("the check-out in progress is not a generic "
                                                 "download: its warnings are answered by the "
                                                 "plain follow-up commands"),
                    E_INVALIDARG);
    }
    return S_OK;
}

HRESULT TAVXPLMCSACheckoutExFollowUp::Continue(TAVPLMCSACmdHdlr& owner,
                                               const KORIDOMElement& request,
                                               const TAVXPLMCSAIdToXmlNodeMap& table,
                                               bool sizeCheck) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExFollowUp::Continue");
    const TAVIPLMCSAClientContext_var context = owner.GetClientContext();
    // Works on its own copy: objects found up to date are erased from it below, while the caller's
    // table stays whole.
    TAVXPLMCSAIdToXmlNodeMap download = table;
    KORIDOMElement answer;
    KORUnicodeString problem;
    // The user answered about the files as they were; a file changed since is not
    // overwritten on that answer.
    if (!TAVXPLMCSALocalFileStamps::Changed(table).empty()) {
        step.Trace("Local files changed since the warning: warning again");
        KORVar<TAVXPLMCSACheckoutExActionOverwrite> overwrite;
        HRESULT hr =
            TAVXPLMCSACheckoutExFactory::GetCheckoutExOverwriteInstance(context, overwrite);
        if (FAILED(hr)) {
            return step.Return(Fail(owner, "Checkout failed: no overwrite check is available", hr));
        }
        // The overwrite check gets the full table, not only the changed files, so its new warning
        // covers every object still in the conversation.
        hr = overwrite->DetectAction(request, table, answer, problem);
        if (FAILED(hr)) {
            return step.Return(Fail(owner, "Checkout failed: " + problem, hr));
        }
        if (!answer.IsNull()) {
            if (!sizeCheck) {
                // The user accepted the size of this download: the answer to the new
                // warning does not ask about it again.
                TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::SizeAccepted,
                                         KORBaseUnknown_var(new TAVXPLMCSASimpleCache()));
            }
            return step.Return(Publish(owner, answer));
        }
        // No new warning is needed, but files that are already up to date are not fetched again:
        // with five objects in the table and two up to date, three go on to the size check and the
        // download.
        for (const auto& [cadid, object] : overwrite->GetUpToDate()) {
            download.Erase(cadid);
        }
    }
    if (sizeCheck) {
        step.Trace("Check for fileSize warning");
        KORVar<TAVXPLMCSACheckoutExActionFileSizeCheck> size;
        HRESULT hr = TAVXPLMCSACheckoutExFactory::GetCheckoutExFileSizeCheckInstance(context, size);
        if (FAILED(hr)) {
            return step.Return(Fail(owner, "Checkout failed: no size check is available", hr));
        }
        hr = size->DetectAction(request, download, answer, problem);
        if (FAILED(hr)) {
            return step.Return(Fail(owner, "Checkout failed: " + problem, hr));
        }
        if (!answer.IsNull()) {
            step.Trace("File size action detected");
            // The conversation now waits for an answer about the size. With the overwrite table
            // left in the cache, a late answer checked against that key would still pass
            // CheckConversation.
            TAVPLMCSACache::RemoveCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable);
            return step.Return(Publish(owner, answer));
        }
    }
    KORVar<TAVXPLMCSACheckoutExModeDownload> mode;
    HRESULT hr = TAVXPLMCSACheckoutExFactory::GetCheckoutExDownloadInstance(owner, mode);
    if (FAILED(hr) || !mode) {
        return step.Return(Fail(owner, "Checkout failed: no download mode", hr));
    }
    // The request's own integration name wins; the context's name is only the fallback.
    KORUnicodeString integration = request.GetAttribute("cse");
    if (integration.IsEmpty() && context) {
        integration = context->GetIntegrationName();
    }
    step.Trace("Downloading files");
    hr = mode->InitServerRequest();
    // The download runs only after a successful initialisation; a failure of either call is
    // handled by the same branch below.
    if (SUCCEEDED(hr)) {
        hr = mode->DownloadOperation(integration, request, download, answer);
    }
    if (FAILED(hr)) {
        // The download published its failure through this command's response.
        if (!owner.GetResponseObject()->IsPublished()) {
            // The result of Fail is not needed, since hr is already a failure and is returned as
            // it is.
            Fail(owner, "Checkout failed: " + mode->GetProblem(), hr);
        }
        return step.Return(hr);
    }
    return step.Return(Publish(owner, answer));
}
