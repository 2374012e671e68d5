// The walk a check-in does over its request of 20,000 objects, through our layers and through
// raw pugixml doing the same reads, in the same run:
// - CheckinAttributes: the eleven attributes the check-in's parse reads of every object, one
//   by one through the DOM layer (GetAttributeView) or pugixml (attribute().value()).
// - ObjectListRead: TAVXPLMCSACADObjectList::Read (every field of every object) against
//   pugixml copying the same 27 attributes into strings.
#include "lrd/TAVXPLMCSACADObjectList.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace {

constexpr int kObjects = 20000;

const std::string& Request() {
    static const std::string text = [] {
        std::string xml = "<request cname=\"checkinEx\" version=\"9.0\"><cadobjectlist>";
        for (int i = 0; i < kObjects; ++i) {
            const std::string n = std::to_string(i);
            xml += "<cadobject cadid=\"B" + n +
                   "\" selected=\"true\" type=\"Part\" bustype=\"Part\" filename=\"part" + n +
                   ".prt\" dirname=\"/work/assembly/parts\" cadorigin=\"KESTREL\"/>";
        }
        xml += "</cadobjectlist></request>";
        return xml;
    }();
    return text;
}

constexpr std::string_view kCheckinAttributes[] = {
    "cadid",    "selected",  "cadorigin",  "type",     "bustype", "dirname",
    "filename", "qvdirname", "qvfilename", "hashcode", "parentid"};

constexpr const char* kAllAttributes[] = {
    "cadid",           "phid",      "type",      "bustype",    "qv_type",          "classification",
    "dirname",         "selected",  "hashcode",  "parentid",   "hasVisualization", "visuFileSize",
    "savewithoutvisu", "status",    "cadorigin", "streamkind", "authfilesize",     "keyforfilesync",
    "macroceStamp",    "download",  "oid",       "revision",   "lockedby",         "dirname",
    "filename",        "qvdirname", "qvfilename"};

void CheckinAttributesOurLayer(benchmark::State& state) {
    for (auto _ : state) {
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document;
        if (FAILED(builder.Parse(Request(), document))) {
            state.SkipWithError("parse failed");
            return;
        }
        std::size_t total = 0;
        KORIDOMElement list = document.GetDocumentElement().GetFirstChildElement("cadobjectlist");
        for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
             object.MoveToNextSiblingElement()) {
            for (const std::string_view name : kCheckinAttributes) {
                total += object.GetAttributeView(name).size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void CheckinAttributesRawPugixml(benchmark::State& state) {
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_buffer(Request().data(), Request().size())) {
            state.SkipWithError("parse failed");
            return;
        }
        std::size_t total = 0;
        pugi::xml_node list = document.document_element().child("cadobjectlist");
        for (pugi::xml_node object = list.first_child(); object; object = object.next_sibling()) {
            for (const std::string_view name : kCheckinAttributes) {
                total += std::char_traits<char>::length(object.attribute(name.data()).value());
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void ObjectListReadOurLayer(benchmark::State& state) {
    for (auto _ : state) {
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document;
        if (FAILED(builder.Parse(Request(), document))) {
            state.SkipWithError("parse failed");
            return;
        }
        TAVXPLMCSACADObjectList objects;
        objects.Read(document.GetDocumentElement());
        benchmark::DoNotOptimize(objects);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void ObjectListReadRawPugixml(benchmark::State& state) {
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_buffer(Request().data(), Request().size())) {
            state.SkipWithError("parse failed");
            return;
        }
        std::vector<std::vector<std::string>> objects;
        objects.reserve(kObjects);
        pugi::xml_node list = document.document_element().child("cadobjectlist");
        for (pugi::xml_node object = list.first_child(); object; object = object.next_sibling()) {
            std::vector<std::string>& fields = objects.emplace_back();
            fields.reserve(std::size(kAllAttributes));
            for (const char* name : kAllAttributes) {
                fields.emplace_back(object.attribute(name).value());
            }
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

} // namespace

BENCHMARK(CheckinAttributesRawPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckinAttributesOurLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(ObjectListReadRawPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(ObjectListReadOurLayer)->Unit(benchmark::kMillisecond);
