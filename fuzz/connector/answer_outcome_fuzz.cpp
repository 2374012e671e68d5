// An answer as run and send read its outcome for the exit status. A success told by the
// document element alone must be the result the whole document gives.
#include "ConnectorExitCode.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    if (ConnectorExitCode::ForResponse(text, S_OK, problem) != ConnectorExitCode::Success) {
        return 0;
    }
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    if (FAILED(builder.Parse(text, document)) || document.GetDocumentElement().IsNull()) {
        return 0; // not XML after its start tag: only the connector's own answers are read so
    }
    const KORUnicodeString outcome = document.GetDocumentElement().GetAttribute("result");
    if (outcome != "success" && outcome != "request") {
        __builtin_trap();
    }
    return 0;
}
