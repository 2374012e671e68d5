// The log-in answer: the configuration objects and the command data that the session takes
// into the client context.
#include "session/TAVXPLMCSASessionAnswer.h"

#include "../FuzzClientContext.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Input that does not parse as an envelope ends the run at once, so the log-in handling below sees
// only parsed documents.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KORIDOMDocument envelope;
    KORUnicodeString problem;
    if (FAILED(TAVPLMCSACmdHdlr::ParseEnvelope(
            std::string(reinterpret_cast<const char*>(data), size), envelope, problem))) {
        return 0;
    }
    TAVPLMCSACmdHdlr_var handler(new TAVPLMCSACmdHdlr());
    // The context and the response document are both in place before ProcessLoginExResponse()
    // runs, because the answer object is given nothing but the handler.
    handler->SetClientContext(FuzzClientContext());
    TAVPLMCSAResponse_var response(new TAVPLMCSAResponse());
    response->SetDocument(envelope);
    handler->SetResponseObject(response);
    TAVXPLMCSASessionAnswer answer(*handler);
    answer.ProcessLoginExResponse();
    // Either configuration object may be null after an answer that did not supply it, so each is
    // tested before its getters are called.
    if (const auto gco = FuzzClientContext()->GetGCODetails("KESTREL")) {
        (void)gco->GetTypesOfKind("TYPE_OBJECT_WITHOUT_FILE");
        (void)gco->IsHashcodeComputationEnabled();
    }
    if (const auto lco = FuzzClientContext()->GetLCODetails()) {
        (void)lco->IsSettingTrue("MCADInteg-UseZipInCADFileOperations");
    }
    (void)FuzzClientContext()->getLRDDisabledIntegrations();
    return 0;
}
