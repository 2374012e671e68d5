// The platform's answer envelope: parse it as the handler base does, take it into a response
// and write it out again.
#include "framework/TAVPLMCSACmdHdlr.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KORIDOMDocument envelope;
    KORUnicodeString errorText;
    if (FAILED(TAVPLMCSACmdHdlr::ParseEnvelope(text, envelope, errorText))) {
        return 0;
    }
    TAVPLMCSAResponse_var response(new TAVPLMCSAResponse());
    response->SetDocument(envelope);
    (void)response->GetInfoNode().GetElementsByTagName("cadobject");
    (void)response->GetCommandDataNode().GetTextContent();
    (void)response->Publish(envelope); // no request folder: nothing is written
    return 0;
}
