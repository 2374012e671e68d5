// Creates the recognition handler of an integration.
#pragma once

#include "framework/TAVIPLMCSAClientContext.h"
#include "lrd/TAVXIPLMCSARecognitionHandler.h"
#include "xml/KORIDOMElement.h"

class TAVXPLMCSARecognitionFactory {
public:
    explicit TAVXPLMCSARecognitionFactory(const TAVIPLMCSAClientContext_var& clientContext);

    // gco may be null; requestRoot may be null. E_INVALIDARG without client context or with
    // an empty integration name; the handler is then empty.
    HRESULT GetRecognitionHandler(const KORUnicodeString& integrationName,
                                  const TAVIPLMCSAGlobalConfigObject_var& gco,
                                  const KORIDOMElement& requestRoot,
                                  TAVXIPLMCSARecognitionHandler_var& handler) const;

private:
    TAVIPLMCSAClientContext_var m_clientContext;
};
