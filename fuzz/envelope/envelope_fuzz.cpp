// The platform's answer envelope: parse it as the handler base does, take it into a response
// and write it out again. The outline scan that leaves parts of a successful answer out runs
// on the same text: where it reads a text that parses, it finds the root's element children
// the parse finds.
#include "framework/TAVPLMCSACmdHdlr.h"
#include "xml/KORXMLRootScan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KORXMLRootScan scan;
    const bool outlined = scan.Read(text);
    KORIDOMDocument envelope;
    KORUnicodeString errorText;
    if (FAILED(TAVPLMCSACmdHdlr::ParseEnvelope(text, envelope, errorText))) {
        return 0;
    }
    if (outlined) {
        std::size_t n = 0;
        for (KORIDOMElement child = envelope.GetDocumentElement().GetFirstChildElement();
             !child.IsNull(); child = child.GetNextSiblingElement(), ++n) {
            if (n >= scan.GetChildren().size() ||
                child.GetTagName().view() != scan.GetChildren()[n].name) {
                std::abort();
            }
        }
        if (n != scan.GetChildren().size()) {
            std::abort();
        }
    }
    TAVPLMCSAResponse_var response(new TAVPLMCSAResponse());
    response->SetDocument(envelope);
    (void)response->GetInfoNode().GetElementsByTagName("cadobject");
    (void)response->GetCommandDataNode().GetTextContent();
    (void)response->Publish(envelope); // no request folder: nothing is written
    return 0;
}
