// The services information the platform answers at log-in: read it, look services up, check
// URLs against its hosts.
#include "framework/TAVPLMCSAServiceInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TAVPLMCSAServiceInfo_var info(new TAVPLMCSAServiceInfo());
    if (FAILED(info->Initialize(KORUnicodeString(reinterpret_cast<const char*>(data), size), true,
                                "T1"))) {
        return 0;
    }
    for (const char* name : {"ATRIUM", "atrium", "Cellar", "WARDEN", ""}) {
        const KORUnicodeString url = info->GetServiceBaseURL(name, "T1");
        (void)info->IsServiceHost(url);
    }
    (void)info->IsServiceHost("http://127.0.0.1:8080/atrium");
    return 0;
}
