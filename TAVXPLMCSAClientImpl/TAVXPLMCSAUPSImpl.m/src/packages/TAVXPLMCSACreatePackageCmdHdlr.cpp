/*
 * Answers the command that makes an exchange package. ExecuteCommand reads the request, fetches
 * the drive's transient information, lets a TAVXPLMCSACreatePackageHelper do the work and turns
 * its outcome into the answer through CreateResponseContent. The transient information has to be
 * fetched before the helper is built, because the helper takes it in its constructor and reads it
 * only during an upload.
 */
#include "packages/TAVXPLMCSACreatePackageCmdHdlr.h"

#include "host/TAVPLMCSAClientUtils.h"
#include "packages/TAVXPLMCSACreatePackageHelper.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSACreatePackageCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSACreatePackageCmdHdlr, TAVIPLMCSACmdHdlr)

namespace {
constexpr const char* kFailureText =
    "Error while executing the command, Refer traces for more details.";
} // namespace

TAVXPLMCSACreatePackageCmdHdlr::TAVXPLMCSACreatePackageCmdHdlr() {
    SetCommandName("createExchangePackage");
}

HRESULT TAVXPLMCSACreatePackageCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACreatePackageCmdHdlr::ExecuteCommand");
    KORIDOMElement root;
    HRESULT hr = GetRequestRoot(step, "Unable to get root node from request XML.", root);
    if (FAILED(hr)) {
        return step.Return(hr);
    }

    // The drive's transient information, for an upload; a failure shows there.
    KORUnicodeString transientInfo;
    const KORUnicodeString tenant = m_clientContext->GetTenant();
    const TAVPLMCSAServiceInfo_var services = m_clientContext->GetServicesInfo();
    if (services) {
        // Asked for before the package information is read, so it is fetched even when the request
        // turns out to want no upload. Without a drive URL transientInfo stays empty, which
        // matters only to an upload.
        const KORUnicodeString driveUrl = services->GetServiceBaseURL("Cellar", tenant);
        if (!driveUrl.IsEmpty()) {
            GetCASTransientInfo(driveUrl + "/resources/cellar/v1/bos/ticket?tenant=" +
                                    TAVPLMCSAClientUtils::EncodeString(tenant) +
                                    "&xrequestedwith=xmlhttprequest",
                                KORUnicodeString(), transientInfo);
        }
    }

    TAVXPLMCSACreatePackageHelper helper(m_clientContext, transientInfo);
    hr = helper.CreatePackage(root);
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSACreatePackageCmdHdlr::CreatePackage ");
        // From here on hr tells whether the answer could be written. The package's own error code
        // is replaced, and the user gets the general text while the details are in the helper's
        // traces.
        hr = CreateResponseContent(false, kFailureText, false);
    } else {
        hr = CreateResponseContent(true, helper.GetZipFilePath(), helper.IsNameModified(),
                                   helper.GetWarning());
    }
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSACreatePackageCmdHdlr::Response Creation ");
    }
    return step.Return(hr);
}

// The text is the package's path on success and the failure message otherwise; both go into the
// same "info" element.
HRESULT TAVXPLMCSACreatePackageCmdHdlr::CreateResponseContent(bool success,
                                                              const KORUnicodeString& text,
                                                              bool nameModified,
                                                              const KORUnicodeString& warning) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACreatePackageCmdHdlr::CreateResponseContent");
    return step.Return(WriteAnswer(
        step, success, text, [&](TAVPLMCSAClientTraceStep& answerStep, KORIDOMElement&) -> HRESULT {
            KORIDOMElement info;
            HRESULT hr = AddTagToResponseContent("info", info, "response", "TEXT", text);
            // A call that succeeds but yields no element counts as a failure too, since the
            // attribute below needs the element.
            if (FAILED(hr) || info.IsNull()) {
                answerStep.Trace(" Failed in AddTagToResponseContent.");
                return FAILED(hr) ? hr : E_FAIL;
            }
            if (nameModified) {
                hr = info.SetAttribute("modifiedpkgname", "true");
                if (FAILED(hr)) {
                    answerStep.Trace(" Failed in AddAttribToResponseContent.");
                    return hr;
                }
            }
            // The result is not checked: the package exists, and a warning that cannot be added
            // does not turn the answer into a failure.
            if (!warning.IsEmpty()) {
                KORIDOMElement note;
                AddTagToResponseContent("warning", note, "response", "TEXT", warning);
            }
            return S_OK;
        }));
}
