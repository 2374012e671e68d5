// Parse and walk a "cadobjectlist" of 20,000 "cadobject" elements through our DOM layer and
// through raw pugixml doing the same walk, in the same run.
#include "BenchDomWalk.h"

#include <string>

namespace {

// Must match the number of generated elements, since it is also the item count from which the rate
// is worked out.
constexpr int kObjects = 20000;

// One text for both benchmarks, generated on the first call and before the timed loop starts.
const std::string& Request() {
    static const std::string text =
        BenchDomWalk::ObjectListRequest("cname=\"checkinEx\"", kObjects, [](const std::string& n) {
            // Each object has a child element, so the walk has to go down a level as well as along
            // the siblings.
            return "<cadobject cadid=\"cad" + n + "\" type=\"Part\" name=\"BOLT-M8-" + n +
                   "\" filename=\"bolt" + n +
                   ".prt\" dirname=\"/work/asm\" hashcode=\"\">"
                   "<filedetails format=\"prt\" size=\"1024\"/></cadobject>";
        });
    return text;
}

// Reads what a check-in reads of each object: a few attributes and the file details.
void OurLayer(benchmark::State& state) {
    BenchDomWalk::OurLayer(state, Request(), kObjects, [](const KORIDOMDocument& document) {
        std::size_t total = 0;
        KORIDOMElement list = document.GetDocumentElement().GetFirstChildElement("cadobjectlist");
        // Steps by element name, as the pugixml walk does, so both pay for the name comparison
        // although every child here matches.
        for (KORIDOMElement object = list.GetFirstChildElement("cadobject"); !object.IsNull();
             object.MoveToNextSiblingElement("cadobject")) {
            total += object.GetAttributeView("cadid").size();
            total += object.GetAttributeView("filename").size();
            total += object.GetAttributeView("type").size();
            // The total makes each read count. Object 0 adds 4 for "cad0", 9 for "bolt0.prt", 4
            // for "Part" and 4 for "1024", 21 in all.
            total += object.GetFirstChildElement("filedetails").GetAttributeView("size").size();
        }
        return total;
    });
}

void RawPugixml(benchmark::State& state) {
    BenchDomWalk::RawPugixml(state, Request(), kObjects, [](const pugi::xml_document& document) {
        std::size_t total = 0;
        pugi::xml_node list = document.document_element().child("cadobjectlist");
        for (pugi::xml_node object = list.child("cadobject"); object;
             object = object.next_sibling("cadobject")) {
            total += std::char_traits<char>::length(object.attribute("cadid").value());
            total += std::char_traits<char>::length(object.attribute("filename").value());
            total += std::char_traits<char>::length(object.attribute("type").value());
            // A missing child would give pugixml's null node, whose attribute value is an empty
            // string, so the chain needs no check.
            total += std::char_traits<char>::length(
                object.child("filedetails").attribute("size").value());
        }
        return total;
    });
}

} // namespace

BENCHMARK(RawPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(OurLayer)->Unit(benchmark::kMillisecond);
