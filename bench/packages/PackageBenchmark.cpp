// A data-exchange package of 2,000 files (2 GiB; PLMCSA_BENCH_PACKAGE_MIB for a smaller run),
// made and read by the connector in a fresh process ("plmcsa-connector run"), against the
// same work done by standard tools in the same run: `zip -r -9` of the same files (the
// package's deflate level) and `unzip` of the package. Also the connector's peak resident
// memory of each command.
#include "support/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// Both the size of a file and the total in Report derive from this count, and the two loops of
// Setup must run over the same range.
constexpr int kFiles = 2000;

struct Setup {
    std::filesystem::path dir;
    std::filesystem::path files;
    std::size_t fileBytes = 0;

    Setup() {
        const char* mib = std::getenv("PLMCSA_BENCH_PACKAGE_MIB");
        // The cast comes before the shift: 2048 << 20 is 2147483648, one more than a 32-bit int
        // holds.
        const std::size_t total = static_cast<std::size_t>(mib ? std::atol(mib) : 2048) << 20;
        // The remainder is dropped: 2147483648 / 2000 gives 1073741 bytes per file.
        fileBytes = total / kFiles;
        dir = std::filesystem::temp_directory_path() /
              ("plmcsa-bench-packages-" + std::to_string(::getpid()));
        files = dir / "assembly";
        // Half the parts in sub-folders, as assemblies are kept.
        std::filesystem::create_directories(files / "parts");
        // The fixed seed gives the same file contents in each run, so that runs can be compared.
        std::mt19937_64 random(7);
        // Rounded up to whole words, so that the write below never reads past the block: 1073741
        // bytes need 134218 words, which hold 1073744.
        std::vector<std::uint64_t> block((fileBytes + 7) / 8);
        std::ofstream request(dir / "create.xml");
        // The package name "bench" returns as out/bench.zip in ReadPackage and UnzipBaseline;
        // change them together.
        request << "<request cname=\"createExchangePackage\" targetdir=\"" << (dir / "out").string()
                << "\" sourcedir=\"" << files.string() << "\"><packageinfo><![CDATA["
                << "{\"packagename\":\"bench\",\"infra\":{\"integration\":\"KESTREL\"},"
                << "\"exportdata\":[{\"expandinput\":{},\"mappinginfo\":{\"nodes\":[";
        for (int i = 0; i < kFiles; ++i) {
            // Bytes as CAD files hold them: some structure, not all of it compressible.
            for (std::size_t w = 0; w < block.size(); ++w) {
                // Words 0, 4, 8 and so on are random; the others follow from the word's index and
                // the file's number, so that no two files share them.
                block[w] = (w % 4 == 0) ? random() : (w * 0x9E3779B97F4A7C15ULL) ^ i;
            }
            // Odd numbers go to the sub-folder: 3 gives parts/part3.prt, 4 gives part4.prt. The
            // second loop builds the same path again and must keep to this rule, or the request
            // names files that do not exist.
            const std::string relative =
                (i % 2 ? "parts/part" : "part") + std::to_string(i) + ".prt";
            std::ofstream(files / relative, std::ios::binary)
                .write(reinterpret_cast<const char*>(block.data()),
                       static_cast<std::streamsize>(fileBytes));
            // Node P0 is the only root. The pair P<i> and C<i> must match the phid and cadid of
            // the cadobject written for the same i below.
            request << (i ? "," : "") << "{\"phid\":\"P" << i << "\",\"rootnode\":\""
                    << (i ? "N" : "Y") << "\",\"purpose\":\"Edit\",\"purposekey\":\"edit\","
                    << "\"info\":{\"cadid\":\"C" << i << "\",\"cadtype\":\"Part\"}}";
        }
        // Closes, in this order, nodes, mappinginfo, the one exportdata entry, exportdata and the
        // whole JSON object; the last "]]>" ends the CDATA section.
        request << "]}}]}]]></packageinfo><cadobjectlist>";
        for (int i = 0; i < kFiles; ++i) {
            const std::filesystem::path path =
                files / ((i % 2 ? "parts/part" : "part") + std::to_string(i) + ".prt");
            request << "<cadobject cadid=\"C" << i << "\" phid=\"P" << i << "\" dirname=\""
                    << path.parent_path().string() << "\" filename=\"" << path.filename().string()
                    << "\"/>";
        }
        request << "</cadobjectlist></request>";
        request.close();
        std::ofstream(dir / "connector.conf") << "\n";
    }
    ~Setup() {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::vector<std::string> Connector(const std::string& command, const std::string& request) {
        return {PLMCSA_CONNECTOR_PATH,
                "--config",
                (dir / "connector.conf").string(),
                "--plugin",
                PLMCSA_PLUGIN_PATH,
                "--integration",
                "KESTREL",
                "--trace",
                "off",
                "run",
                command,
                request};
    }
    static int Sh(const std::string& script) {
        return ChildProcess::Run({"/bin/sh", "-c", script}, std::chrono::minutes(30)).exitStatus;
    }
    // A folder that is not there yet is fine. Emptying matters to the tools as well: zip would
    // update an archive it finds, and unzip would ask before it overwrites a file.
    void Fresh(const std::filesystem::path& folder) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder);
    }
};

// Built at the first call and shared by all benchmarks, so that they work on the same files. Each
// benchmark calls it before its loop, which keeps writing the files out of the measured time.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// A rssKiB of 0 means that no memory was measured, and the counter is left out. MiB comes out just
// under the size asked for, about 2047.998 for 2048, because of the dropped remainder.
void Report(benchmark::State& state, const Setup& s, long rssKiB) {
    state.counters["MiB"] = static_cast<double>(s.fileBytes) * kFiles / (1 << 20);
    if (rssKiB > 0) {
        state.counters["peak_rss_MiB"] = static_cast<double>(rssKiB) / 1024.0;
    }
}

// Each iteration runs the connector's command into an emptied folder (emptying it is not
// timed); reports the connector's peak memory.
void TimedCommand(benchmark::State& state, const std::filesystem::path& fresh,
                  const std::string& command, const std::string& request, const char* failure) {
    Setup& s = TheSetup();
    long rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Fresh(fresh);
        state.ResumeTiming();
        const CommandOutcome outcome =
            ChildProcess::Run(s.Connector(command, request), std::chrono::minutes(30));
        if (outcome.exitStatus != 0) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError(failure);
            return;
        }
        // The highest peak of the iterations, not that of the last one.
        rss = std::max(rss, outcome.maxRssKiB);
    }
    Report(state, s, rss);
}

// Each iteration runs the standard tool's script into an emptied folder (emptying it is not
// timed).
void TimedBaseline(benchmark::State& state, const std::filesystem::path& fresh,
                   const std::string& script, const char* failure) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        state.PauseTiming();
        s.Fresh(fresh);
        state.ResumeTiming();
        if (Setup::Sh(script) != 0) {
            state.SkipWithError(failure);
            return;
        }
    }
    Report(state, s, 0);
}

void CreatePackage(benchmark::State& state) {
    Setup& s = TheSetup();
    // The emptied folder must be the targetdir written into create.xml. The package of the last
    // iteration stays there.
    TimedCommand(state, s.dir / "out", "createExchangePackage", (s.dir / "create.xml").string(),
                 "the package could not be made");
}

void ZipBaseline(benchmark::State& state) {
    Setup& s = TheSetup();
    // The cd makes the names in the archive relative to the assembly. The archive lies outside
    // that folder, so zip does not meet its own output.
    TimedBaseline(state, s.dir / "zip",
                  "cd '" + s.files.string() + "' && zip -q -r -9 '" +
                      (s.dir / "zip" / "bench.zip").string() + "' .",
                  "zip failed");
}

void ReadPackage(benchmark::State& state) {
    Setup& s = TheSetup();
    // The package of the creation, read into a fresh folder each time.
    s.Fresh(s.dir / "out");
    // Makes its own package before the timed loop, so that this benchmark can also run without
    // CreatePackage.
    if (ChildProcess::Run(s.Connector("createExchangePackage", (s.dir / "create.xml").string()),
                          std::chrono::minutes(30))
            .exitStatus != 0) {
        state.SkipWithError("the package could not be made");
        return;
    }
    // The temporary stream is closed at the end of this statement, so the request is complete on
    // disk before the connector starts.
    std::ofstream(s.dir / "read.xml")
        << "<request cname=\"readExchangePackage\" targetdir=\"" << (s.dir / "in").string()
        << "\" dirname=\"" << (s.dir / "out").string() << "\" filename=\"bench.zip\"/>";
    TimedCommand(state, s.dir / "in", "readExchangePackage", (s.dir / "read.xml").string(),
                 "the package could not be read");
}

void UnzipBaseline(benchmark::State& state) {
    Setup& s = TheSetup();
    // Needs the package that CreatePackage or ReadPackage left in "out"; without one unzip fails
    // and the benchmark reports an error.
    TimedBaseline(state, s.dir / "unzip",
                  "unzip -q '" + (s.dir / "out" / "bench.zip").string() + "' -d '" +
                      (s.dir / "unzip" / "bench").string() + "'",
                  "unzip failed");
}

} // namespace

// Wall-clock time, because the work is done in child processes, whose CPU time is not that of this
// process. The benchmarks run in the order registered here, which puts UnzipBaseline after those
// that make its package.
BENCHMARK(CreatePackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(ZipBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(ReadPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(UnzipBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
