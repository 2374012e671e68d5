/*
 * Frames a package command's run: GetRequestRoot checks the handed objects and yields the request
 * root before any work, and WriteAnswer turns the outcome into success or failure content and
 * writes it. Both repeat the object check, so neither relies on the other having run.
 */
#include "packages/TAVXPLMCSAPackageCmdHdlr.h"

HRESULT TAVXPLMCSAPackageCmdHdlr::GetRequestRoot(TAVPLMCSAClientTraceStep& step,
                                                 const char* noRootText,
                                                 KORIDOMElement& root) const {
    if (FAILED(CheckObjects())) {
        step.Trace(" Invalid Arguments!!");
        return E_INVALIDARG;
    }
    root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace("%s", noRootText);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TAVXPLMCSAPackageCmdHdlr::WriteAnswer(TAVPLMCSAClientTraceStep& step, bool success,
                                              const KORUnicodeString& failureText,
                                              const ContentFiller& fill) {
    if (FAILED(CheckObjects())) {
        step.Trace(" Invalid Arguments!!");
        return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    if (success) {
        hr = CreateSuccessResponseContent(false, "");
        if (FAILED(hr)) {
            step.Trace(" Failed in CreateSuccessResponseContent.");
            return hr;
        }
        KORIDOMElement responseRoot = GetResponseContent().GetDocumentElement();
        if (responseRoot.IsNull()) {
            step.Trace(" Failed in GetDocumentElement.");
            return E_FAIL;
        }
        // The filler runs before anything is written, so its failure returns with no answer sent
        // rather than a half-filled success. It has to trace its own cause, since nothing is
        // traced here.
        hr = fill(step, responseRoot);
        if (FAILED(hr)) {
            return hr;
        }
    } else {
        hr = CreateFailureResponseContent(failureText, "", false);
        if (FAILED(hr)) {
            step.Trace(" Failed in CreateFailureResponseContent.");
            return hr;
        }
    }
    KORUnicodeString written;
    hr = WriteResponseContent(written);
    if (FAILED(hr)) {
        step.Trace(" Failed in WriteResponseContent.");
        return hr;
    }
    // A failure answer that was written still gives E_FAIL, so the result alone does not tell a
    // caller whether the answer went out.
    return success ? hr : E_FAIL;
}
