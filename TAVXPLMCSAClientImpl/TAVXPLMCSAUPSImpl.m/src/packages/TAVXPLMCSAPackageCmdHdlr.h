// The frame the package commands share: the handed objects and the request's root, checked
// before any work, and the answer, built and written in one way for all of them.
#pragma once

#include "host/TAVPLMCSAHost.h"

#include <functional>

class TAVXPLMCSAPackageCmdHdlr : public TAVPLMCSACmdHdlr {
public:
    // Completes the success content below the response root.
    using ContentFiller = std::function<HRESULT(TAVPLMCSAClientTraceStep&, KORIDOMElement&)>;

protected:
    // The request's root element. Without the handed objects: " Invalid Arguments!!" and
    // E_INVALIDARG; without a root: noRootText and E_FAIL. Nothing is written in either case.
    HRESULT GetRequestRoot(TAVPLMCSAClientTraceStep& step, const char* noRootText,
                           KORIDOMElement& root) const;
    // Writes the answer: on success the success content that fill completes, else the failure
    // content with failureText. The result is that of the first step that fails, else S_OK
    // for a success and E_FAIL for a failure that was written.
    HRESULT WriteAnswer(TAVPLMCSAClientTraceStep& step, bool success,
                        const KORUnicodeString& failureText, const ContentFiller& fill);
};
