// The set-up the DOM walk benchmarks share: a request of generated "cadobject" elements, and
// one parse of it per iteration, through our DOM layer or through raw pugixml, handed to the
// benchmark's walk. The walk's result is kept from the optimiser; a failed parse ends the
// benchmark with an error; every iteration counts the request's objects as items.
#pragma once

#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <string>
#include <string_view>

class BenchDomWalk {
public:
    // <request ATTRIBUTES><cadobjectlist>object(0) ... object(count - 1)</cadobjectlist>
    // </request>, where object(i) is the text of one "cadobject" element.
    template <class Object>
    static std::string ObjectListRequest(std::string_view attributes, int count, Object object) {
        std::string xml = "<request " + std::string(attributes) + "><cadobjectlist>";
        for (int i = 0; i < count; ++i) {
            xml += object(std::to_string(i));
        }
        xml += "</cadobjectlist></request>";
        return xml;
    }

    // walk(const KORIDOMDocument&) -> what it read.
    template <class Walk>
    static void OurLayer(benchmark::State& state, const std::string& request, int objects,
                         Walk walk) {
        for (auto _ : state) {
            KORIXMLDOMDocumentBuilder builder;
            KORIDOMDocument document;
            if (FAILED(builder.Parse(request, document))) {
                state.SkipWithError("parse failed");
                return;
            }
            auto read = walk(document);
            benchmark::DoNotOptimize(read);
        }
        state.SetItemsProcessed(state.iterations() * objects);
    }

    // walk(const pugi::xml_document&) -> what it read.
    template <class Walk>
    static void RawPugixml(benchmark::State& state, const std::string& request, int objects,
                           Walk walk) {
        for (auto _ : state) {
            pugi::xml_document document;
            if (!document.load_buffer(request.data(), request.size())) {
                state.SkipWithError("parse failed");
                return;
            }
            auto read = walk(document);
            benchmark::DoNotOptimize(read);
        }
        state.SetItemsProcessed(state.iterations() * objects);
    }
};
