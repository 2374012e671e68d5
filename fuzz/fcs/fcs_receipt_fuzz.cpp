// Feeds arbitrary answer pages to the FCS receipt parser: it must never crash, hang or read
// out of bounds, and what it reports must be consistent.
#include "fcs/TAVPLMCSAFCSReceipt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TAVPLMCSAFCSReceipt receipt;
    receipt.Parse(text);
    if (receipt.HasReceipt() &&
        !receipt.GetInputs().Contains(KORUnicodeString(TAVPLMCSAFCSReceipt::ReceiptName))) {
        std::abort();
    }
    for (const auto& [name, value] : receipt.GetInputs()) {
        if (name.IsEmpty()) {
            std::abort();
        }
        if (name.StartsWith(TAVPLMCSAFCSReceipt::Md5Prefix)) {
            (void)receipt.GetMd5(name.SubString(TAVPLMCSAFCSReceipt::Md5Prefix.size()));
        }
    }
    return 0;
}
