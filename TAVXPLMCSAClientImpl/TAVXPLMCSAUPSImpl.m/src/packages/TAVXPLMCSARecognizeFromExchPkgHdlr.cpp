#include "packages/TAVXPLMCSARecognizeFromExchPkgHdlr.h"

#include "packages/TAVXPLMCSARecognizeFromPkgHelper.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSARecognizeFromExchPkgHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSARecognizeFromExchPkgHdlr, TAVIPLMCSACmdHdlr)

namespace {
constexpr const char* kFailureText =
    "ERROR: Error while executing the command, Refer traces for more details.";
} // namespace

TAVXPLMCSARecognizeFromExchPkgHdlr::TAVXPLMCSARecognizeFromExchPkgHdlr() {
    SetCommandName("recognizeFromExchangePackage");
}

HRESULT TAVXPLMCSARecognizeFromExchPkgHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognizeFromExchPkgHdlr::ExecuteCommand");
    if (FAILED(CheckObjects())) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace("Unable to get root node from request XML.");
        return step.Return(E_FAIL);
    }
    const KORUnicodeString cse = root.GetAttribute("cse");
    if (cse.IsEmpty()) {
        step.Trace("cse attribute not found.");
        return step.Return(E_INVALIDARG);
    }
    const TAVIPLMCSAGlobalConfigObject_var gco = m_clientContext->GetGCODetails(cse);
    if (!gco) {
        step.Trace("Global config object is null.");
        return step.Return(E_FAIL);
    }
    TAVXPLMCSARecognizeFromPkgHelper helper(gco);
    HRESULT hr = helper.RecognizeFromPackage(root);
    if (FAILED(hr)) {
        hr = CreateResponseContent(false, KORIDOMElement(), KORIDOMElement());
    } else {
        hr = CreateResponseContent(true, helper.GetResultElement(), root);
    }
    if (FAILED(hr)) {
        step.Trace(" Failed in creating response");
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSARecognizeFromExchPkgHdlr::CreateResponseContent(
    bool success, const KORIDOMElement& result, const KORIDOMElement& requestRoot) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognizeFromExchPkgHdlr::CreateResponseContent");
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
        KORIDOMElement info = responseRoot.AppendNewElement("info");
        KORIDOMElement request = info.AppendNewElement("request");
        if (info.IsNull() || request.IsNull()) {
            step.Trace(" Failed in CreateElement - request.");
            return step.Return(E_FAIL);
        }
        for (KORIDOMNode child = requestRoot.GetFirstChild(); !child.IsNull();
             child = child.GetNextSibling()) {
            if (request.AppendChild(child).IsNull()) {
                step.Trace(" Failed in AppendChild");
            }
        }
        if (!result.IsNull() && info.AppendChild(result).IsNull()) {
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
