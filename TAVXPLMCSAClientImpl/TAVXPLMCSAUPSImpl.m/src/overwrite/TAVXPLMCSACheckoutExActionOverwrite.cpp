/*
 * Warns before a download replaces local files that differ from their records, and carries on once
 * the user has answered. DetectAction sorts the objects, caches the missing ones and the ones to
 * be overwritten, and builds the warning. The answer arrives as a separate command, so
 * AnswerOverwriteWarning has only the request and those cached tables to work from. It checks the
 * conversation first, then either cancels or removes the unticked files, and hands the rest to the
 * follow-up.
 */
#include "overwrite/TAVXPLMCSACheckoutExActionOverwrite.h"

#include "checkout/TAVXPLMCSACheckoutExFactory.h"
#include "checkout/TAVXPLMCSACheckoutExFollowUp.h"
#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSAStringListCache.h"
#include "host/TAVXPLMCSACADFileLocator.h"
#include "overwrite/TAVXPLMCSALocalFileStamps.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACheckoutExActionOverwrite, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACheckoutExActionOverwrite, TAVIPLMCSACmdHdlr)

HRESULT TAVXPLMCSACheckoutExActionOverwrite::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionOverwrite::ExecuteCommand");
    // AnswerOverwriteWarning uses the request object without testing it, so a failed CheckObjects
    // has to end the command here.
    if (FAILED(CheckObjects())) {
        return step.Return(E_INVALIDARG);
    }
    return step.Return(AnswerOverwriteWarning(*this, false));
}

// Static, with the handler passed in, so that the generic download's handler can run the same
// steps through a function pointer. The generic flag matters only to the conversation check here.
HRESULT TAVXPLMCSACheckoutExActionOverwrite::AnswerOverwriteWarning(TAVPLMCSACmdHdlr& owner,
                                                                    bool generic) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionOverwrite::AnswerOverwriteWarning");
    const KORIDOMElement root = owner.GetRequestObject()->GetRootElement();
    if (root.IsNull()) {
        return step.Return(
            TAVXPLMCSACheckoutExFollowUp::Fail(owner, "the request is empty", E_INVALIDARG));
    }
    // The user's answer continues a conversation kept in the cache of this process.
    HRESULT hr = TAVXPLMCSACheckoutExFollowUp::CheckConversation(
        owner, TAVXPLMCSACheckoutExKeys::OverwriteDataTable, generic);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // Tested before the file list is read, so a cancelling answer needs no info/filelist.
    if (root.GetAttribute("cancelcheckout").Trim().EqualsIgnoreCase("true")) {
        step.Trace("User cancelled checkout");
        // Called before the cancel answer is built, so it takes effect even when building that
        // answer fails.
        TAVXPLMCSACheckoutExKeys::RemoveConversation();
        KORIDOMElement answer;
        hr = CreateCancelOverwriteReponse(root, answer);
        if (FAILED(hr)) {
            return step.Return(TAVXPLMCSACheckoutExFollowUp::Fail(
                owner, "the cancel answer could not be built", hr));
        }
        return step.Return(TAVXPLMCSACheckoutExFollowUp::Publish(owner, answer));
    }
    KORUnicodeString problem;
    // Rewrites the cached tables that are merged below, so it has to run first.
    hr = FilterOverwriteInfoTable(root, problem);
    if (FAILED(hr)) {
        return step.Return(
            TAVXPLMCSACheckoutExFollowUp::Fail(owner, "Checkout failed: " + problem, hr));
    }
    // What the user still wants overwritten, and the files that are not there yet.
    TAVXPLMCSAIdToXmlNodeMap table(53);
    // DetectAction puts an object in at most one of these tables, and up-to-date objects in
    // neither. Of ten objects with 3 missing, 2 changed and 5 up to date, one unticked file leaves
    // 3 + 1 = 4 to go on with.
    for (const char* key : {TAVXPLMCSACheckoutExKeys::OverwriteDataTable,
                            TAVXPLMCSACheckoutExKeys::FileNotPresentTable}) {
        const TAVXPLMCSAIdToXmlNodeCache_var cached =
            TAVXPLMCSAIdToXmlNodeCache_var::Cast(TAVPLMCSACache::GetCache(key));
        if (cached) {
            for (const auto& [cadid, object] : cached->Get()) {
                table.Insert(cadid, object);
            }
        }
    }
    // A warning that came after the user accepted the download's size does not lead to the
    // size warning again.
    const bool sizeCheck =
        !TAVPLMCSACache::IsKeyPresentInCache(TAVXPLMCSACheckoutExKeys::SizeAccepted);
    return step.Return(TAVXPLMCSACheckoutExFollowUp::Continue(owner, root, table, sizeCheck));
}

// S_OK with a null answer means there is nothing to ask; S_OK with an answer means the warning
// must be sent. On failure the answer is null and problem holds the reason.
HRESULT TAVXPLMCSACheckoutExActionOverwrite::DetectAction(const KORIDOMElement& request,
                                                          const TAVXPLMCSAIdToXmlNodeMap& objects,
                                                          KORIDOMElement& answer,
                                                          KORUnicodeString& problem) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionOverwrite::DetectAction");
    answer = KORIDOMElement();
    TAVXPLMCSAIdToXmlNodeMap missing(53);
    TAVXPLMCSAIdToXmlNodeMap overwrite(53);
    m_upToDate.Clear();
    // The stamps come from the same look at the files.
    KORStringDictionary stamps(53);
    HRESULT hr = GetSyncOverwriteInformation(objects, missing, overwrite, m_upToDate, &stamps);
    if (FAILED(hr)) {
        problem = "the local files could not be compared with the server's";
        return step.Return(hr);
    }
    // Stored whether or not a warning follows, and even when empty: after a warning,
    // AnswerOverwriteWarning adds these objects to the ones the user keeps.
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::FileNotPresentTable,
                             KORBaseUnknown_var(new TAVXPLMCSAIdToXmlNodeCache(missing)));
    // Records the state the warning is based on, so that Changed can later find files altered
    // while the user was deciding.
    TAVXPLMCSALocalFileStamps::RememberStamps(stamps);
    if (overwrite.IsEmpty()) {
        return step.Return(S_OK);
    }
    step.Trace("Overwrite detected. Preparing overwrite response");
    // Needed in the cache before the user answers, because FilterOverwriteInfoTable refuses a
    // cadid that this table lacks.
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable,
                             KORBaseUnknown_var(new TAVXPLMCSAIdToXmlNodeCache(overwrite)));
    hr = CreateOverwriteResponse(request, overwrite, answer);
    if (FAILED(hr)) {
        // No half-built warning: the command fails instead.
        problem = "the overwrite warning could not be built";
        answer = KORIDOMElement();
    }
    return step.Return(hr);
}

// The answer is assigned only at the end, so an early return leaves the caller's element as it
// was.
HRESULT TAVXPLMCSACheckoutExActionOverwrite::CreateOverwriteResponse(
    const KORIDOMElement& request, const TAVXPLMCSAIdToXmlNodeMap& overwrite,
    KORIDOMElement& answer) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExActionOverwrite::CreateOverwriteResponse");
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement root = document.CreateDocumentElement("response");
    AddCommandNodeAttributes(request, root);
    root.SetAttribute("result", "request");
    root.SetAttribute("cancelcheckout", "false");
    KORIDOMElement info = root.AppendNewElement("info");
    if (info.IsNull()) {
        return step.Return(E_FAIL);
    }
    KORIDOMElement list = info.AppendNewElement("filelist");
    if (list.IsNull()) {
        return step.Return(E_FAIL);
    }
    HRESULT hr = S_OK;
    for (const auto& [cadid, object] : overwrite) {
        KORIDOMElement details = list.AppendNewElement("filedetails");
        // An oid attribute wins as soon as it is present, even if empty; phid is used only when
        // there is none.
        const std::string_view oid = object.HasAttribute("oid") ? object.GetAttributeView("oid")
                                                                : object.GetAttributeView("phid");
        details.SetAttribute("busid", oid);
        details.SetAttribute("lid", oid);
        details.SetAttribute("phid", oid);
        details.SetAttribute("qvtype", object.GetAttributeView("qvtype"));
        const TAVXPLMCSACADFileLocator::Location location =
            TAVXPLMCSACADFileLocator::Locate(object);
        details.SetAttribute("filename", location.localName.view());
        details.SetAttribute("workingsetdir", location.localFolder.view());
        // Files start unticked. An entry that comes back with this value is taken out of the
        // download, so overwriting needs the user's tick.
        details.SetAttribute("selected", "false");
        // The answer is matched to the cached table by cadid alone, so a failure to set it gives
        // up the whole warning.
        hr = details.SetAttribute("cadid", cadid.view());
        if (FAILED(hr)) {
            return step.Return(hr);
        }
    }
    answer = root;
    return step.Return(hr);
}
