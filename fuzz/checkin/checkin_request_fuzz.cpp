// A check-in request from an integration: parsed into the object records as the check-in
// does, with files that mostly do not exist and attributes of any kind.
#include "checkin/TAVXPLMCSACheckinRequest.h"

#include "../FuzzClientContext.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TAVPLMCSARequest_var request(new TAVPLMCSARequest());
    KORUnicodeString problem;
    if (FAILED(request->LoadText(KORUnicodeString(reinterpret_cast<const char*>(data), size),
                                 problem))) {
        return 0;
    }
    TAVPLMCSACmdHdlr_var handler(new TAVPLMCSACmdHdlr());
    handler->SetClientContext(FuzzClientContext());
    handler->SetRequestObject(request);
    handler->SetResponseObject(TAVPLMCSAResponse_var(new TAVPLMCSAResponse()));
    TAVXPLMCSACheckinRequest model(*handler);
    KORIDOMElement root;
    if (SUCCEEDED(model.ParseCheckinExRequest(root))) {
        TAVXPLMCSARecordMap commit;
        model.PrepareObjectDetailsAndTicketInfoMap(TAVXPLMCSATicketInfo_var(),
                                                   TAVXPLMCSAServerObjectMap(), commit);
    }
    return 0;
}
