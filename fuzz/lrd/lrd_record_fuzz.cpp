// The record parser on arbitrary bytes: it must accept or refuse, never crash, and what it
// accepts must write back to a record that parses to the same values.
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
    if (FAILED(TAVXPLMCSALRDRecordFormat::Parse(text, object))) {
        return 0;
    }
    std::string written;
    if (FAILED(TAVXPLMCSALRDRecordFormat::Serialize(object, written))) {
        return 0; // only when the rewritten record would be too large
    }
    TAVXIPLMCSALRDObject_var again = TAVXPLMCSALRDObject::Create();
    if (FAILED(TAVXPLMCSALRDRecordFormat::Parse(written, again)) ||
        again->GetCadid() != object->GetCadid() || again->GetPhid() != object->GetPhid() ||
        again->GetHashCode() != object->GetHashCode() ||
        again->GetObjectChangeStamp() != object->GetObjectChangeStamp() ||
        again->GetLockedBy() != object->GetLockedBy() ||
        again->GetTypeKinds() != object->GetTypeKinds()) {
        std::abort();
    }
    return 0;
}
