// The walk a check-in does over its request of 20,000 objects, through our layers and through
// raw pugixml doing the same reads, in the same run:
// - CheckinAttributes: the eleven attributes the check-in's parse reads of every object, one
//   by one through the DOM layer (GetAttributeView) or pugixml (attribute().value()).
// - ObjectListRead: TAVXPLMCSACADObjectList::Read (every field of every object) against
//   pugixml copying the same 27 attributes into strings.
#include "BenchDomWalk.h"
#include "lrd/TAVXPLMCSACADObjectList.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Sizes the request and is also the item count reported to the library, so the time per object
// holds only while both use this constant.
constexpr int kObjects = 20000;

// Built on the first call and shared by all four benchmarks, so they parse identical bytes.
// Callers pass it as an argument, which puts the building ahead of the timed loop.
const std::string& Request() {
    static const std::string text = BenchDomWalk::ObjectListRequest(
        "cname=\"checkinEx\" version=\"9.0\"", kObjects, [](const std::string& n) {
            // Only seven attributes are written. Of the eleven check-in attributes, qvdirname,
            // qvfilename, hashcode and parentid are therefore looked up in vain on every object,
            // so the timing covers misses as well as hits.
            return "<cadobject cadid=\"B" + n +
                   "\" selected=\"true\" type=\"Part\" bustype=\"Part\" filename=\"part" + n +
                   ".prt\" dirname=\"/work/assembly/parts\" cadorigin=\"KESTREL\"/>";
        });
    return text;
}

// The views cover whole string literals, so data() ends in a null character. The pugixml walk
// relies on that when it passes data() as a C string.
constexpr std::string_view kCheckinAttributes[] = {
    "cadid",    "selected",  "cadorigin",  "type",     "bustype", "dirname",
    "filename", "qvdirname", "qvfilename", "hashcode", "parentid"};

// The name dirname stands here twice and is looked up and copied twice, which makes 27 reads per
// object from 26 different names.
constexpr const char* kAllAttributes[] = {
    "cadid",           "phid",      "type",      "bustype",    "qv_type",          "classification",
    "dirname",         "selected",  "hashcode",  "parentid",   "hasVisualization", "visuFileSize",
    "savewithoutvisu", "status",    "cadorigin", "streamkind", "authfilesize",     "keyforfilesync",
    "macroceStamp",    "download",  "oid",       "revision",   "lockedby",         "dirname",
    "filename",        "qvdirname", "qvfilename"};

void CheckinAttributesOurLayer(benchmark::State& state) {
    BenchDomWalk::OurLayer(state, Request(), kObjects, [](const KORIDOMDocument& document) {
        // Adding up the lengths gives the walk a result that depends on every read, so none of
        // them can be optimised away.
        std::size_t total = 0;
        KORIDOMElement list = document.GetDocumentElement().GetFirstChildElement("cadobjectlist");
        for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
             object.MoveToNextSiblingElement()) {
            for (const std::string_view name : kCheckinAttributes) {
                total += object.GetAttributeView(name).size();
            }
        }
        return total;
    });
}

void CheckinAttributesRawPugixml(benchmark::State& state) {
    BenchDomWalk::RawPugixml(state, Request(), kObjects, [](const pugi::xml_document& document) {
        std::size_t total = 0;
        pugi::xml_node list = document.document_element().child("cadobjectlist");
        for (pugi::xml_node object = list.first_child(); object; object = object.next_sibling()) {
            for (const std::string_view name : kCheckinAttributes) {
                // For an absent attribute pugixml returns an empty string, not a null pointer, so
                // length() is well defined and adds 0.
                total += std::char_traits<char>::length(object.attribute(name.data()).value());
            }
        }
        return total;
    });
}

void ObjectListReadOurLayer(benchmark::State& state) {
    BenchDomWalk::OurLayer(state, Request(), kObjects, [](const KORIDOMDocument& document) {
        TAVXPLMCSACADObjectList objects;
        objects.Read(document.GetDocumentElement());
        // Returned whole, so the complete list is kept from the optimiser. It is destroyed at the
        // end of each iteration, inside the timing, as are the strings of the pugixml counterpart.
        return objects;
    });
}

void ObjectListReadRawPugixml(benchmark::State& state) {
    BenchDomWalk::RawPugixml(state, Request(), kObjects, [](const pugi::xml_document& document) {
        std::vector<std::vector<std::string>> objects;
        // Both reserves keep vector regrowth out of the comparison; what remains is 20,000 rows of
        // 27 strings, 540,000 in all.
        objects.reserve(kObjects);
        pugi::xml_node list = document.document_element().child("cadobjectlist");
        for (pugi::xml_node object = list.first_child(); object; object = object.next_sibling()) {
            std::vector<std::string>& fields = objects.emplace_back();
            fields.reserve(std::size(kAllAttributes));
            for (const char* name : kAllAttributes) {
                fields.emplace_back(object.attribute(name).value());
            }
        }
        return objects;
    });
}

} // namespace

BENCHMARK(CheckinAttributesRawPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckinAttributesOurLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(ObjectListReadRawPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(ObjectListReadOurLayer)->Unit(benchmark::kMillisecond);
