#include "packages/TAVXPLMCSAReadPackageCmdHdlr.h"

#include "packages/TAVXPLMCSAReadPackageHelper.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAReadPackageCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSAReadPackageCmdHdlr, TAVIPLMCSACmdHdlr)

namespace {
constexpr const char* kFailureText =
    "ERROR: Error while executing the command, Refer traces for more details.";
} // namespace

TAVXPLMCSAReadPackageCmdHdlr::TAVXPLMCSAReadPackageCmdHdlr() {
    SetCommandName("readExchangePackage");
}

HRESULT TAVXPLMCSAReadPackageCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSAReadPackageCmdHdlr::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace(" Failed in TAVXPLMCSAReadPackageCmdHdlr::Unable to get root node from request "
                   "XML.");
        return step.Return(E_FAIL);
    }
    TAVXPLMCSAReadPackageHelper helper(m_clientContext);
    HRESULT hr = helper.ReadPackage(root, m_clientContext->GetIntegrationName());
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSAReadPackageCmdHdlr::ReadPackage");
        hr = CreateResponseContent(false, KORIDOMElement());
    } else {
        hr = CreateResponseContent(true, helper.GetPackageInfo());
    }
    if (FAILED(hr)) {
        step.Trace(" Failed in creating response");
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSAReadPackageCmdHdlr::CreateResponseContent(bool success,
                                                            const KORIDOMElement& packageInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAReadPackageCmdHdlr::CreateResponseContent");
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
        KORIDOMElement responseRoot = GetResponseContent().GetDocumentElement();
        if (responseRoot.IsNull()) {
            step.Trace(" Failed in GetDocumentElement.");
            return step.Return(E_FAIL);
        }
        const KORIDOMElement requestRoot = m_request->GetRootElement();
        if (!requestRoot.IsNull()) {
            responseRoot.SetAttribute("exportpkgdir", requestRoot.GetAttributeView("exportpkgdir"));
        }
        KORIDOMElement info = responseRoot.AppendNewElement("info");
        if (info.IsNull()) {
            step.Trace(" Failed in CreateElement - info.");
            return step.Return(E_FAIL);
        }
        if (!packageInfo.IsNull() && info.AppendChild(packageInfo).IsNull()) {
            step.Trace(" Failed in AppendChild");
            return step.Return(E_FAIL);
        }
    } else {
        hr = CreateFailureResponseContent(kFailureText, "", false);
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
