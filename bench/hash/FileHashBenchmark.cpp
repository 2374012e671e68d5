// MD5 of many files: our pool against "xargs -P $(nproc) md5sum", and our pool with one worker.
// The files (1 MiB each, 2048 MiB in all unless PLMCSA_BENCH_HASH_MIB says otherwise) are
// written once before the runs, so every run reads them from the page cache; each benchmark is
// repeated twice.

#include "HashBenchFolder.h"
#include "hash/TAVPLMCSAFileHashMultiThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Unset, empty, non-numeric, zero and negative values all give 2048. Parsing stops at the first
// character that is not a digit, so "512x" gives 512.
std::size_t TotalMiB() {
    const char* text = std::getenv("PLMCSA_BENCH_HASH_MIB");
    if (text == nullptr || *text == '\0') {
        return 2048;
    }
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? static_cast<std::size_t>(value) : 2048;
}

// Hands the library the time measured by the caller, which manual timing requires in every
// iteration. 2048 MiB in 4 seconds is reported as 512 MiB per second.
void Report(benchmark::State& state, double seconds, std::size_t bytes) {
    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
    state.counters["MiB_per_s"] = static_cast<double>(bytes) / static_cast<double>(MiB) / seconds;
}

void OurPool(benchmark::State& state, const HashBenchFolder* folder, unsigned threads) {
    KORStringList paths;
    for (const std::string& file : folder->Files()) {
        paths.Append(file);
    }
    for (auto _ : state) {
        // Created before the clock starts and destroyed after it is read, so neither setting the
        // pool up nor taking it down is in the figure.
        TAVPLMCSAFileHashMultiThread hasher(threads);
        KORStringDictionary hashes;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = hasher.GetfilePathMD5HashCodeDico(paths, hashes);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // A success code alone is not enough: the number of hashes must also match the number of
        // paths, or a run that left files out would look fast.
        if (hr != S_OK || hashes.Size() != paths.Size()) {
            state.SkipWithError("hashing failed");
            return;
        }
        Report(state, took.count(), folder->TotalBytes());
        // Read back from the hasher, since the registration with 0 does not itself say how many
        // threads are used.
        state.counters["threads"] = hasher.GetThreadCount();
    }
    state.counters["files"] = static_cast<double>(paths.Size());
}

void XargsMd5sum(benchmark::State& state, const HashBenchFolder* folder) {
    // The shell expands $(nproc) on each run. With 50 files per call, 2048 files take 41 md5sum
    // processes, and starting them, the shell and find is part of the time.
    const std::string command = "find '" + folder->Path() +
                                "' -type f -print0 | xargs -0 -P $(nproc) -n 50 md5sum > /dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // The status of a pipeline is that of its last command, xargs, which returns non-zero when
        // an md5sum fails.
        if (status != 0) {
            state.SkipWithError("md5sum failed");
            return;
        }
        Report(state, took.count(), folder->TotalBytes());
    }
    state.counters["files"] = static_cast<double>(folder->Files().size());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Reached only once the arguments are accepted, so a mistyped option ends the program before
    // gigabytes are written. The benchmarks keep a pointer to the folder, which therefore has to
    // live until they have run.
    const std::size_t total = TotalMiB();
    HashBenchFolder folder;
    std::fprintf(stderr, "writing %zu files of 1 MiB...\n", total);
    if (!folder.Create(total, MiB)) {
        return 1;
    }
    const auto setUp = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
    };
    setUp(benchmark::RegisterBenchmark("hash/ours_pool", OurPool, &folder, 0u));
    setUp(benchmark::RegisterBenchmark("hash/xargs_md5sum", XargsMd5sum, &folder));
    setUp(benchmark::RegisterBenchmark("hash/ours_one_thread", OurPool, &folder, 1u));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
