// The CAD objects of a request or an answer from any bytes: read into the model, located, and
// written back. A location the model accepts names a file directly in its folder; a value written
// through an object reads back from the object and from its element alike.
#include "fs/TAVPLMCSAPath.h"
#include "lrd/TAVXPLMCSACADObjectList.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    if (FAILED(builder.Parse(std::string(reinterpret_cast<const char*>(data), size), document))) {
        return 0;
    }
    TAVXPLMCSACADObjectList list;
    if (FAILED(list.Read(document.GetDocumentElement()))) {
        return 0;
    }
    for (TAVXPLMCSACADObject& object : list) {
        // An accepted location's file is the stored name itself, directly in its folder.
        if (object.HasAcceptableLocation() &&
            (TAVPLMCSAPath::GetFileName(object.GetFilePath()) != object.GetStoredName() ||
             TAVPLMCSAPath::Split(object.GetFilePath()).size() !=
                 TAVPLMCSAPath::Split(object.GetStoredFolder()).size() + 1)) {
            std::abort();
        }
        if (list.Find(object.GetCadid()) == nullptr) {
            std::abort();
        }
        const KORUnicodeString status =
            KORUnicodeString(object.GetCadid()) + "|" + object.GetFileName();
        if (SUCCEEDED(object.SetStatus(status)) &&
            (object.GetStatus() != status ||
             object.GetElement().GetAttribute("status") != status)) {
            std::abort();
        }
    }
    return 0;
}
