// A package's MappingInfo.json from outside: read as the package reading does (the package
// information of its export entries against a fixed list of package files) and as the
// recognition does (criteria, then recognition by path and by family and composer of a fixed
// list of local objects).
#include "packages/TAVXPLMCSAPackageMapping.h"
#include "packages/TAVXPLMCSAReadPackageHelper.h"
#include "packages/TAVXPLMCSARecognizeFromPkgHelper.h"

#include "../FuzzClientContext.h"

#include <cstddef>
#include <cstdint>

namespace {

// Built on the first call and shared by all later inputs, so the parse of this fixed text is paid
// once. The type names must stay equal to those in the request below, or its family and embedded
// objects no longer fall under these kinds.
TAVIPLMCSAGlobalConfigObject_var Gco() {
    static const TAVIPLMCSAGlobalConfigObject_var gco = [] {
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document;
        builder.Parse("<globalconfig integration=\"KESTREL\">"
                      "<typekind name=\"TYPE_FAMILY_LIKE\"><type>Family Table</type></typekind>"
                      "<typekind name=\"TYPE_FAMILY_ITEM_LIKE\"><type>Family Item</type></typekind>"
                      "<typekind name=\"TYPE_EMBEDDED_COMPONENT_LIKE\"><type>Embedded</type>"
                      "</typekind></globalconfig>",
                      document);
        TAVIPLMCSAGlobalConfigObject_var object(new TAVIPLMCSAGlobalConfigObject());
        object->Initialize(document.GetDocumentElement());
        return object;
    }();
    return gco;
}

} // namespace

// Results are not compared with anything: a finding is a crash, a hang or a sanitizer report.
// Input that fails to parse as a mapping ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KOROmxJsonValue mapping;
    KORUnicodeString cause;
    if (FAILED(TAVXPLMCSAPackageMapping::Parse(
            KORUnicodeString(reinterpret_cast<const char*>(data), size), mapping, cause))) {
        return 0;
    }
    TAVXPLMCSAReadPackageHelper reader(FuzzClientContext());
    // The file list pairs each full path with its path relative to /pkg. The folders sub and SUB
    // differ only in case.
    reader.PreparePackageInfo("/pkg", "KESTREL", mapping,
                              {{"/pkg/top.asm", "top.asm"},
                               {"/pkg/sub/a.prt", "sub/a.prt"},
                               {"/pkg/SUB/B.prt", "SUB/B.prt"}});

    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument request;
    builder.Parse("<request cse=\"KESTREL\" exportpkgdir=\"/pkg\"><cadobjectlist>"
                  "<cadobject cadid=\"A\" type=\"Assembly\" selected=\"true\"/>"
                  "<cadobject cadid=\"F\" type=\"Family Table\" selected=\"true\"/>"
                  "<cadobject cadid=\"I\" type=\"Family Item\" selected=\"true\" familyid=\"F\" "
                  "itemid=\"1\"/>"
                  "<cadobject cadid=\"E\" type=\"Embedded\" selected=\"true\" composerid=\"A\" "
                  "uuid=\"u\"/></cadobjectlist></request>",
                  request);
    TAVXPLMCSARecognizeFromPkgHelper recognizer(Gco());
    std::vector<KORIDOMElement> cadobjects;
    if (FAILED(recognizer.GetCadobjectElementList(request.GetDocumentElement(), cadobjects))) {
        return 0;
    }
    KORStringDictionary pathMap(53);
    KORDictionary<KORIDOMElement> elementMap(53);
    // Three of these are in the package file list above; /pkg/x.prt is not, which gives the path
    // recognition a local file without a counterpart there.
    const char* paths[] = {"/pkg/top.asm", "/pkg/sub/a.prt", "/pkg/SUB/B.prt", "/pkg/x.prt"};
    for (std::size_t i = 0; i < cadobjects.size(); ++i) {
        // Both tables are keyed by cadid. The index wraps at four, the number of paths: object 0
        // gets top.asm, object 3 gets x.prt, and a fifth would get top.asm again.
        pathMap.Insert(cadobjects[i].GetAttribute("cadid"), paths[i % 4]);
        elementMap.Insert(cadobjects[i].GetAttribute("cadid"), cadobjects[i]);
    }
    // Passed empty to the criteria step and then on to the recognition by attributes, so the
    // criteria step has to run first.
    KORStringDictionary packagePhids(53);
    if (FAILED(recognizer.UpdateWithRecognitionCriteria(mapping, packagePhids))) {
        return 0;
    }
    // The input decides what exportdata is, so it may be absent or no array; both recognition
    // steps are still called with the result.
    const KOROmxJsonArray exportData = mapping.ToObject().Get("exportdata").ToArray();
    recognizer.RecognizeWithRelativeFilepath(cadobjects, pathMap, elementMap, exportData);
    recognizer.RecognizeWithSpecificAttributes(cadobjects, elementMap, exportData, packagePhids);
    return 0;
}
