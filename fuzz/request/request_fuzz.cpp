// An integration's request as serve receives it: parse, read the flags, serialise it again.
#include "framework/TAVPLMCSARequest.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TAVPLMCSARequest_var request(new TAVPLMCSARequest());
    KORUnicodeString errorText;
    if (FAILED(request->LoadText(KORUnicodeString(reinterpret_cast<const char*>(data), size),
                                 errorText))) {
        return 0;
    }
    (void)request->IsAsynchronous();
    (void)request->GetSecurityContextName();
    (void)request->GetRootElement().GetElementsByTagName("cadobject");
    const KORUnicodeString again = request->GetRequestXML();
    TAVPLMCSARequest_var reread(new TAVPLMCSARequest());
    if (FAILED(reread->LoadText(again, errorText))) {
        __builtin_trap(); // what we wrote must read back
    }
    return 0;
}
