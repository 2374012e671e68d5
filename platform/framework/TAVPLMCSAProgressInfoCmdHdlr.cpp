/*
 * Builds the success content without publishing it, adds the text read from shared memory as a
 * "progress" element, and only then writes the response.
 */
#include "framework/TAVPLMCSAProgressInfoCmdHdlr.h"

#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAFramework.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAProgressInfoCmdHdlr, TAVPLMCSACmdHdlr, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVPLMCSAProgressInfoCmdHdlr, TAVIPLMCSACmdHdlr)

HRESULT TAVPLMCSAProgressInfoCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAProgressInfoCmdHdlr::ExecuteCommand");
    if (!m_response) {
        return step.Return(E_INVALIDARG);
    }
    HRESULT hr = CreateSuccessResponseContent(false, {});
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    // Without a shared-memory object the text is empty, and the command still answers success with
    // an empty element.
    const std::string text = m_fcsShm ? m_fcsShm->Read() : std::string();
    KORIDOMElement progress;
    AddTagToResponseContent("progress", progress, {}, "CDATA", KORUnicodeString(text));
    KORUnicodeString written;
    return step.Return(WriteResponseContent(written));
}
