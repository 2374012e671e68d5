// Parse and walk a "cadobjectlist" of 20,000 "cadobject" elements through our DOM layer and
// through raw pugixml doing the same walk, in the same run.
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <string>

namespace {

const std::string& Request() {
    static const std::string text = [] {
        std::string xml = "<request cname=\"checkinEx\"><cadobjectlist>";
        for (int i = 0; i < 20000; ++i) {
            const std::string n = std::to_string(i);
            xml += "<cadobject cadid=\"cad" + n + "\" type=\"Part\" name=\"BOLT-M8-" + n +
                   "\" filename=\"bolt" + n +
                   ".prt\" dirname=\"/work/asm\" hashcode=\"\">"
                   "<filedetails format=\"prt\" size=\"1024\"/></cadobject>";
        }
        xml += "</cadobjectlist></request>";
        return xml;
    }();
    return text;
}

// Reads what a check-in reads of each object: a few attributes and the file details.
void OurLayer(benchmark::State& state) {
    for (auto _ : state) {
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document;
        if (FAILED(builder.Parse(Request(), document))) {
            state.SkipWithError("parse failed");
            return;
        }
        std::size_t total = 0;
        KORIDOMElement list = document.GetDocumentElement().GetFirstChildElement("cadobjectlist");
        for (KORIDOMElement object = list.GetFirstChildElement("cadobject"); !object.IsNull();
             object.MoveToNextSiblingElement("cadobject")) {
            total += object.GetAttributeView("cadid").size();
            total += object.GetAttributeView("filename").size();
            total += object.GetAttributeView("type").size();
            total += object.GetFirstChildElement("filedetails").GetAttributeView("size").size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}

void RawPugixml(benchmark::State& state) {
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_buffer(Request().data(), Request().size())) {
            state.SkipWithError("parse failed");
            return;
        }
        std::size_t total = 0;
        pugi::xml_node list = document.document_element().child("cadobjectlist");
        for (pugi::xml_node object = list.child("cadobject"); object;
             object = object.next_sibling("cadobject")) {
            total += std::char_traits<char>::length(object.attribute("cadid").value());
            total += std::char_traits<char>::length(object.attribute("filename").value());
            total += std::char_traits<char>::length(object.attribute("type").value());
            total += std::char_traits<char>::length(
                object.child("filedetails").attribute("size").value());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}

} // namespace

BENCHMARK(RawPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(OurLayer)->Unit(benchmark::kMillisecond);
