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
    if (FAILED(CheckObjects())) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace("Unable to get root node from request XML.");
        return step.Return(E_FAIL);
    }

    // The drive's transient information, for an upload; a failure shows there.
    KORUnicodeString transientInfo;
    const KORUnicodeString tenant = m_clientContext->GetTenant();
    const TAVPLMCSAServiceInfo_var services = m_clientContext->GetServicesInfo();
    if (services) {
        const KORUnicodeString driveUrl = services->GetServiceBaseURL("Cellar", tenant);
        if (!driveUrl.IsEmpty()) {
            GetCASTransientInfo(driveUrl + "/resources/cellar/v1/bos/ticket?tenant=" +
                                    TAVPLMCSAClientUtils::EncodeString(tenant) +
                                    "&xrequestedwith=xmlhttprequest",
                                KORUnicodeString(), transientInfo);
        }
    }

    TAVXPLMCSACreatePackageHelper helper(m_clientContext, transientInfo);
    HRESULT hr = helper.CreatePackage(root);
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSACreatePackageCmdHdlr::CreatePackage ");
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

HRESULT TAVXPLMCSACreatePackageCmdHdlr::CreateResponseContent(bool success,
                                                              const KORUnicodeString& text,
                                                              bool nameModified,
                                                              const KORUnicodeString& warning) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACreatePackageCmdHdlr::CreateResponseContent");
    if (FAILED(CheckObjects())) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    HRESULT hr = S_OK;
    if (success) {
        hr = CreateSuccessResponseContent(false, "");
        if (FAILED(hr)) {
            step.Trace(" Failed in CreateSuccessResponseContent.");
            return step.Return(hr);
        }
        KORIDOMElement info;
        hr = AddTagToResponseContent("info", info, "response", "TEXT", text);
        if (FAILED(hr) || info.IsNull()) {
            step.Trace(" Failed in AddTagToResponseContent.");
            return step.Return(FAILED(hr) ? hr : E_FAIL);
        }
        if (nameModified) {
            hr = info.SetAttribute("modifiedpkgname", "true");
            if (FAILED(hr)) {
                step.Trace(" Failed in AddAttribToResponseContent.");
                return step.Return(hr);
            }
        }
        if (!warning.IsEmpty()) {
            KORIDOMElement note;
            AddTagToResponseContent("warning", note, "response", "TEXT", warning);
        }
    } else {
        hr = CreateFailureResponseContent(text, "", false);
        if (FAILED(hr)) {
            step.Trace(" Failed in CreateFailureResponseContent.");
            return step.Return(hr);
        }
    }
    KORUnicodeString written;
    hr = WriteResponseContent(written);
    if (FAILED(hr)) {
        step.Trace(" Failed in WriteResponseContent.");
        return step.Return(hr);
    }
    return step.Return(success ? hr : E_FAIL);
}
