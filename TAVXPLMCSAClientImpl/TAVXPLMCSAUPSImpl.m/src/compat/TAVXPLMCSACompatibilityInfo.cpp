/*
 * Builds the statement's path once at construction, then checks, parses and serializes the file
 * anew on each request, so nothing is cached between calls. Each failing step is returned as
 * E_FAIL, whatever the underlying code was.
 */
#include "compat/TAVXPLMCSACompatibilityInfo.h"

#include "host/KORIXMLDOMDocumentBuilder.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSASystemUtils.h"

TAVPLMCSA_TRACE_CHANNELS()

namespace {
// The statement is a small file; anything larger is not one.
constexpr std::size_t kMaxBytes = 1024 * 1024;
} // namespace

TAVXPLMCSACompatibilityInfo::TAVXPLMCSACompatibilityInfo(const KORUnicodeString& installFolder) {
    // The folder and file names are usable here because their member initializers run before the
    // constructor body.
    m_compatibilityFilePath = TAVPLMCSAPath::Join(
        TAVPLMCSAPath::Join(TAVPLMCSAPath::Join(installFolder, m_referenceFolderName),
                            m_folderName),
        m_fileName);
}

HRESULT TAVXPLMCSACompatibilityInfo::GetPLMCSACompatibilityInfo(KORUnicodeString& text) const {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACompatibilityInfo::GetPLMCSACompatibilityInfo");
    // Cleared first, so each early return below leaves the caller an empty text.
    text.Clear();
    step.Trace("_compatibilityFilePath : %s", m_compatibilityFilePath.c_str());
    if (!TAVPLMCSASystemUtils::IsRegularFile(m_compatibilityFilePath)) {
        step.Trace(" Error : OMRAClient_Compatibility_Info.xml does not exist at : %s",
                   m_compatibilityFilePath.c_str());
        return step.Return(E_FAIL);
    }
    KORIXMLDOMDocumentBuilder builder(kMaxBytes);
    step.Trace("DocumentBuilder is created");
    KORIDOMDocument document;
    if (FAILED(builder.ParseFile(m_compatibilityFilePath, document))) {
        step.Trace("Failed in KORIXMLDOMDocumentBuilder::Parse: %s",
                   builder.GetLastError().c_str());
        return step.Return(E_FAIL);
    }
    // Serialized into a local, so a partly written result cannot reach the caller when Serialize
    // fails.
    KORUnicodeString content;
    if (FAILED(document.GetDocumentElement().Serialize(content))) {
        return step.Return(E_FAIL);
    }
    step.Trace("FileContent : %s", content.c_str());
    text = content;
    return step.Return(S_OK);
}
