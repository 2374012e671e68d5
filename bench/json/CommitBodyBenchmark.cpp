// A check-in's commit body of 1,000, 10,000 and 50,000 records, built the way the check-in
// builds it: one record object per file, an object of texts keyed by the file's id, nested into
// the location member, the entry and the root, then serialised. Reports the time per record.
#include "json/KOROmxJson.h"
#include "json/KOROmxJsonValue.h"

#include <benchmark/benchmark.h>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kKeys[] = {"cadid",    "filename", "type",   "phid",
                                 "hashcode", "size",     "format", "location"};

// Builds the tree from the inside out: input holds one entry, whose KEY_LOCATIONTOOBJINFO maps
// vault1 to an array of two arrays, the records and the upload part. Each piece is moved into its
// parent, which avoids copying the records at every level, so it must be complete before that move
// and not be used after it.
KOROmxJsonValue BuildBody(std::size_t records) {
    KOROmxJsonValue root = KOROmxJsonValue::NewObject();
    KOROmxJsonValue input = KOROmxJsonValue::NewArray();
    KOROmxJsonValue locations = KOROmxJsonValue::NewObject();
    KOROmxJsonValue member = KOROmxJsonValue::NewArray();
    KOROmxJsonValue list = KOROmxJsonValue::NewArray();
    for (std::size_t i = 0; i < records; ++i) {
        KOROmxJsonValue record = KOROmxJsonValue::NewObject();
        for (const char* key : kKeys) {
            // Key and index together make every value distinct: record 7 has "cadid7", "filename7"
            // and so on.
            record.ToObject().Set(key, KORUnicodeString(std::string(key) + std::to_string(i)));
        }
        list.ToArray().Append(std::move(record));
    }
    member.ToArray().Append(std::move(list));
    KOROmxJsonValue upload = KOROmxJsonValue::NewArray();
    upload.ToArray().Append("upload ticket text");
    upload.ToArray().Append("vault1");
    KOROmxJsonValue texts = KOROmxJsonValue::NewObject();
    // One object with as many members as there are records, "cad0" to "ticket0" onwards, so the
    // cost of inserting into a large object shows as the count grows.
    for (std::size_t i = 0; i < records; ++i) {
        texts.ToObject().Set("cad" + std::to_string(i),
                             KORUnicodeString("ticket" + std::to_string(i)));
    }
    upload.ToArray().Append(std::move(texts));
    member.ToArray().Append(std::move(upload));
    locations.ToObject().Set("vault1", std::move(member));
    KOROmxJsonValue entry = KOROmxJsonValue::NewObject();
    entry.ToObject().Set("KEY_LOCATIONTOOBJINFO", std::move(locations));
    input.ToArray().Append(std::move(entry));
    root.ToObject().Set("input", std::move(input));
    return root;
}

void CommitBody(benchmark::State& state) {
    const auto records = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        KORUnicodeString text;
        // The body is built and destroyed inside the timing, so the figure covers both as well as
        // the serialising.
        KOROmxJson::Serialize(BuildBody(records), text);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The rate is records per second, and inverting it gives seconds per record. For example,
    // 10,000 records in 0.02 seconds are 500,000 per second, inverted 0.000002, which the library
    // prints as 2u.
    state.counters["us_per_record"] = benchmark::Counter(
        static_cast<double>(state.iterations() * state.range(0)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

} // namespace

BENCHMARK(CommitBody)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
