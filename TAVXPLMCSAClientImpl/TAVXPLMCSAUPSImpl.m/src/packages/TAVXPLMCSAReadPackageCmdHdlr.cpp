/*
 * Runs one command that opens an exchange package and answers with what it holds. ExecuteCommand
 * takes the request root, lets a TAVXPLMCSAReadPackageHelper do the reading, and hands the
 * resulting element to CreateResponseContent, which builds the answer. Handler and helper also
 * share the request element itself: the helper writes "exportpkgdir" on it, and the response
 * copies the attribute from there, so the reading has to come before the answer.
 */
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
    KORIDOMElement root;
    HRESULT hr = GetRequestRoot(step,
                                " Failed in TAVXPLMCSAReadPackageCmdHdlr::Unable to get root node "
                                "from request XML.",
                                root);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // The helper owns the folders it makes: its destructor, at the end of this method, removes
    // them unless ReadPackage succeeded.
    TAVXPLMCSAReadPackageHelper helper(m_clientContext);
    hr = helper.ReadPackage(root, m_clientContext->GetIntegrationName());
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSAReadPackageCmdHdlr::ReadPackage");
        // The reading error is replaced by the result of writing the failure answer, so from here
        // on hr tells only whether a response could be built.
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
    return step.Return(WriteAnswer(
        step, success, kFailureText,
        [&](TAVPLMCSAClientTraceStep& answerStep, KORIDOMElement& responseRoot) -> HRESULT {
            const KORIDOMElement requestRoot = m_request->GetRootElement();
            if (!requestRoot.IsNull()) {
                responseRoot.SetAttribute("exportpkgdir",
                                          requestRoot.GetAttributeView("exportpkgdir"));
            }
            KORIDOMElement info = responseRoot.AppendNewElement("info");
            if (info.IsNull()) {
                answerStep.Trace(" Failed in CreateElement - info.");
                return E_FAIL;
            }
            // A null packageInfo, as the failure path passes, is skipped and leaves "info" empty
            // instead of counting as an error.
            if (!packageInfo.IsNull() && info.AppendChild(packageInfo).IsNull()) {
                answerStep.Trace(" Failed in AppendChild");
                return E_FAIL;
            }
            return S_OK;
        }));
}
