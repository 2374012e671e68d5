// A download ticket answer from the server, read against a table of three objects as the
// download engine reads it, and the download plan built from it (nothing is fetched: the
// plan's folders do not exist and cannot be created).
#include "checkout/TAVXPLMCSACheckoutExModeDownload.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const KORIDOMDocument objects = [] {
        KORIDOMDocument document;
        KORIXMLDOMDocumentBuilder().Parse(
            "<request><cadobjectlist>"
            "<cadobject cadid=\"A\" filename=\"a.prt\" dirname=\"/proc/nonexistent/a\"/>"
            "<cadobject cadid=\"B\" filename=\"\" dirname=\"/proc/nonexistent/b\"/>"
            "<cadobject cadid=\"C\" filename=\"c.prt\" dirname=\"/proc/nonexistent/c\" "
            "authfilesize=\"10\"/></cadobjectlist></request>",
            document);
        return document;
    }();
    KORIDOMDocument copy = objects.Clone();
    TAVXPLMCSAIdToXmlNodeMap table(53);
    const KORIDOMElement list = TAVXPLMCSACheckoutExMode::GetObjectList(copy.GetDocumentElement());
    for (KORIDOMElement o = list.GetFirstChildElement(); !o.IsNull();
         o.MoveToNextSiblingElement()) {
        table.Insert(o.GetAttribute("cadid"), o);
    }
    TAVXPLMCSACheckoutExModeDownload_var mode(new TAVXPLMCSACheckoutExModeDownload());
    if (SUCCEEDED(mode->ProcessFCSTicketResponse(
            KORUnicodeString(reinterpret_cast<const char*>(data), size), table))) {
        KORStringDictionary written;
        KORStringDictionary refused;
        mode->downloadFiles(table, written, refused);
    }
    return 0;
}
