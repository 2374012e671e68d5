// Reading the server's answers that hold one member per object: the stream information of a
// generic download ({"response":[{"<cadid>":{facts}, ...}]}) at 1,000, 10,000 and 50,000
// objects. KOROmxJson::Parse against nlohmann's own ordered reader (what Parse used before; it
// compares every new key with all earlier ones) and its sorted reader (std::map), on the same
// text. Reports the time per object.
#include "json/KOROmxJson.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string StreamAnswer(std::int64_t objects) {
    std::string text = "{\"response\":[{";
    for (std::int64_t i = 0; i < objects; ++i) {
        const std::string cadid = "KESTREL-" + std::to_string(100000 + i);
        text += (i ? "," : "") + ("\"" + cadid + "\":{\"filename\":\"part") + std::to_string(i) +
                ".prt\",\"synchroStatus\":\"TRUE\",\"hashcode\":"
                "\"0cc175b9c0f1b6a831c399e269772661\",\"filesize\":\"214748\"}";
    }
    return text + "}]}";
}

void Finish(benchmark::State& state) {
    state.counters["per_object"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Parse(benchmark::State& state) {
    const KORUnicodeString text(StreamAnswer(state.range(0)));
    for (auto _ : state) {
        KOROmxJsonValue value;
        if (FAILED(KOROmxJson::Parse(text, value))) {
            state.SkipWithError("the answer did not parse");
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    Finish(state);
}

void NlohmannOrdered(benchmark::State& state) {
    const std::string text = StreamAnswer(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text, nullptr, false));
    }
    Finish(state);
}

void NlohmannSorted(benchmark::State& state) {
    const std::string text = StreamAnswer(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, false));
    }
    Finish(state);
}

} // namespace

BENCHMARK(Parse)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannOrdered)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannSorted)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
