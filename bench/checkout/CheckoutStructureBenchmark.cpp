// What a one-step check-out does per object before any byte moves, on structures of 10,000
// and 100,000 objects: the expand answer read and reshaped for the integration, the objects'
// folders resolved, the size check's total and the overwrite detection (every object's file
// looked for on disk, one in ten present with its record). The figure to compare is the time
// per object (items_per_second) at both sizes.
#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheck.h"
#include "checkout/TAVXPLMCSACheckoutExMode.h"
#include "checkout/TAVXPLMCSACheckoutExModeDownload.h"
#include "host/TAVXPLMCSALRDObject.h"
#include "host/TAVXPLMCSALRDRecordFile.h"
#include "overwrite/TAVXPLMCSACheckoutExActionOverwrite.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// The answer text also marks whether the entry is built: while it is empty, the folder must not be
// relied on.
struct Structure {
    std::filesystem::path folder;
    std::string answer;
};

// Builds the structure for a given object count on first use and keeps it in a static map, so
// 10,000 and 100,000 objects each have their own entry. The returned reference stays valid when
// another size is added, because std::map does not move its elements.
const Structure& Make(int objects) {
    static std::map<int, Structure> made;
    Structure& s = made[objects];
    if (!s.answer.empty()) {
        return s;
    }
    // The process id and the object count in the name keep parallel runs and the two sizes out of
    // each other's folders.
    s.folder =
        std::filesystem::temp_directory_path() /
        ("plmcsa-bench-structure-" + std::to_string(::getpid()) + "-" + std::to_string(objects));
    std::filesystem::create_directories(s.folder);
    s.answer = "<response cname=\"checkoutEx\" result=\"success\" state=\"StateSuccessful\" "
               "workingdirectory=\"" +
               s.folder.string() + "\"><info><cadobjectlist>";
    for (int i = 0; i < objects; ++i) {
        const std::string n = std::to_string(i);
        const std::string name = "part" + n + ".prt";
        s.answer += "<cadobject cadid=\"C" + n + "\" phid=\"P" + n + "\" oid=\"P" + n +
                    "\" type=\"Part\" filename=\"" + name +
                    "\" dirname=\"\" authfilesize=\"4096\" visufilesize=\"0\" "
                    "hashcode=\"0123456789abcdef0123456789abcdef\"/>";
        // Objects 0, 10, 20 and so on get a file and a record, so 10,000 objects leave 1,000 files
        // on disk and 9,000 objects without one.
        if (i % 10 == 0) {
            std::ofstream(s.folder / name) << n;
            const TAVXIPLMCSALRDObject_var record = TAVXPLMCSALRDObject::Create();
            record->SetFolder(s.folder.string());
            record->SetFileName(name);
            record->SetCadid("C" + n);
            // The same fixed text stands in the answer, so record and answer agree on the hash. It
            // is not computed from the file, which holds just the digits of i.
            record->SetHashCode("0123456789abcdef0123456789abcdef");
            TAVXPLMCSALRDRecordFile::Write(record);
        }
    }
    s.answer += "</cadobjectlist></info></response>";
    return s;
}

void BeforeTheDownload(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    const Structure& s = Make(objects);
    // Parsed once, ahead of the timed loop, as the steps below take the same request in every
    // iteration.
    const KORIDOMDocument request = [&] {
        KORIDOMDocument document;
        KORIXMLDOMDocumentBuilder().Parse("<request cse=\"KESTREL\" workingdirectory=\"" +
                                              s.folder.string() + "\" maxsizelimit=\"1\"/>",
                                          document);
        return document;
    }();
    for (auto _ : state) {
        // Parsed anew in each iteration, and timed, because the steps below reshape the tree and
        // would otherwise start from their own output.
        KORIDOMDocument answer;
        if (FAILED(KORIXMLDOMDocumentBuilder().Parse(s.answer, answer))) {
            state.SkipWithError("parse failed");
            return;
        }
        KORIDOMElement root = answer.GetDocumentElement();
        TAVXPLMCSAFileSizeMap sizes(53);
        TAVXPLMCSACheckoutExMode::GetFileSizeMap(root, sizes);
        TAVXPLMCSACheckoutExMode::updateInputXMLWithCadId(root);
        TAVXPLMCSAIdToXmlNodeMap table(53);
        KORStringDictionary refused;
        // Every dirname in the answer is empty, so the working directory passed here is what leads
        // to the files written by Make. The table filled here is the input of the overwrite
        // detection that follows.
        TAVXPLMCSACheckoutExModeDownload::CollectObjects(
            root, request.GetDocumentElement().GetAttribute("workingdirectory"), true, table,
            refused);
        TAVXPLMCSAIdToXmlNodeMap missing(53);
        TAVXPLMCSAIdToXmlNodeMap overwrite(53);
        TAVXPLMCSAIdToXmlNodeMap upToDate(53);
        TAVXPLMCSACheckoutExActionOverwriteBase::GetSyncOverwriteInformation(table, missing,
                                                                             overwrite, upToDate);
        // Adds up the objects sorted into the missing map, using the sizes read from the answer
        // before it was reshaped.
        benchmark::DoNotOptimize(
            TAVXPLMCSACheckoutExActionFileSizeCheck::GetTotalFileSize(missing, sizes));
        KORIDOMElement reply = root;
        TAVXPLMCSACheckoutExMode::AddCommandNodeToResponse(request.GetDocumentElement(), reply);
        TAVXPLMCSACheckoutExMode::FilterAndUpdateAttributesInResponse(request.GetDocumentElement(),
                                                                      reply);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations() * objects);
    // The library may call this function several times for one size while it looks for an
    // iteration count. Clearing the answer together with the folder makes the next Make build both
    // again; otherwise it would hand out an entry whose files are gone.
    std::error_code ec;
    std::filesystem::remove_all(s.folder, ec);
    const_cast<Structure&>(s).answer.clear();
}

BENCHMARK(BeforeTheDownload)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
