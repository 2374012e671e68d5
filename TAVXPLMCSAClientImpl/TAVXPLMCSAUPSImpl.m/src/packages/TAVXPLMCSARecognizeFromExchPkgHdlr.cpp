/*
 * Runs one command that recognizes the files of an exchange package and answers with the outcome.
 * ExecuteCommand uses the request's "cse" to get the global config object, which the
 * TAVXPLMCSARecognizeFromPkgHelper needs before it can work on the request. On success
 * CreateResponseContent receives the helper's result together with the request root, so that the
 * answer can hold both.
 */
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
    KORIDOMElement root;
    HRESULT hr = GetRequestRoot(step, "Unable to get root node from request XML.", root);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    const KORUnicodeString cse = root.GetAttribute("cse");
    // A request without "cse" ends with an error code before any answer is written, as does an
    // unknown config object below. Only failures of the recognition itself lead to a failure
    // answer.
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
    hr = helper.RecognizeFromPackage(root);
    if (FAILED(hr)) {
        // hr now takes the result of writing the answer, and the recognition error is not passed
        // on. The empty elements keep request content and partial results out of a failure answer.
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
    return step.Return(WriteAnswer(
        step, success, kFailureText,
        [&](TAVPLMCSAClientTraceStep& answerStep, KORIDOMElement& responseRoot) -> HRESULT {
            KORIDOMElement info = responseRoot.AppendNewElement("info");
            KORIDOMElement request = info.AppendNewElement("request");
            if (info.IsNull() || request.IsNull()) {
                answerStep.Trace(" Failed in CreateElement - request.");
                return E_FAIL;
            }
            for (KORIDOMNode child = requestRoot.GetFirstChild(); !child.IsNull();
                 child = child.GetNextSibling()) {
                if (request.AppendChild(child).IsNull()) {
                    answerStep.Trace(" Failed in AppendChild");
                }
            }
            // The result is added after "request", which fixes their order inside "info". A null
            // result is left out without an error, while one that cannot be added fails the
            // answer.
            if (!result.IsNull() && info.AppendChild(result).IsNull()) {
                answerStep.Trace(" Failed in AppendChild");
                return E_FAIL;
            }
            return S_OK;
        }));
}
