/*
 * Creates recognition handlers that share one client context. The out handle is emptied before the
 * arguments are checked, so a caller that gets an error holds no earlier handler by mistake.
 */
#include "lrd/TAVXPLMCSARecognitionFactory.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "lrd/TAVXPLMCSARecognitionHandler.h"

#include <new>

TAVPLMCSA_TRACE_CHANNELS()

TAVXPLMCSARecognitionFactory::TAVXPLMCSARecognitionFactory(
    const TAVIPLMCSAClientContext_var& clientContext)
    : m_clientContext(clientContext) {}

HRESULT TAVXPLMCSARecognitionFactory::GetRecognitionHandler(
    const KORUnicodeString& integrationName, const TAVIPLMCSAGlobalConfigObject_var& gco,
    const KORIDOMElement& /*requestRoot*/, TAVXIPLMCSARecognitionHandler_var& handler) const {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognitionFactory::GetRecognitionHandler");
    handler.Reset();
    if (!m_clientContext) {
        step.Trace(" Failed: no client context.");
        return step.Return(E_INVALIDARG);
    }
    if (integrationName.IsEmpty()) {
        step.Trace(" Failed: no integration name.");
        return step.Return(E_INVALIDARG);
    }
    KORVar<TAVXPLMCSARecognitionHandler> created(new (std::nothrow) TAVXPLMCSARecognitionHandler());
    if (!created) {
        return step.Return(E_OUTOFMEMORY);
    }
    // Done before the handler is given out: Initialize stores the context and name and builds the
    // set of types without file, which stays empty when gco is null.
    created->Initialize(m_clientContext, integrationName, gco);
    handler = created;
    return step.Return(S_OK);
}
