// "getlocalmodificationstatus" of 10,000 files of 200 KiB whose records are current
// (PLMCSA_BENCH_STATUS_FILES for a smaller run), as a whole command of the connector, against
// standard tools on the same files in the same run:
//   (a) nothing changed, against one stat per file (find -printf of size and time, what a user
//       would run to see whether anything changed), and against hashing every file (md5sum on
//       all cores);
//   (b) 1% of the files touched but unchanged and 1% changed, against (a) plus md5sum of those
//       2%.
// PLMCSA_BENCH_CONNECTOR_DIR names a folder with another build's plmcsa-connector and
// libTAVXPLMCSAUPSImpl.so, to measure that build the same way.
// The runs are interleaved, with warm caches for all: each round runs find, the status of (a),
// then changes the 2%, runs the status of (b) and md5sum of the 2%, and puts the files and
// their times back as the records describe them. The counters give the medians per command
// and, per round, the ratios status(a) / find and status(b) / (status(a) + md5sum of the 2%),
// as median with the lowest and the highest round.
#include "support/TestMd5.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t kFileBytes = 200 * 1024;

std::string Md5Hex(const std::string& data) {
    return TestMd5::OfText(data);
}

std::string Name(int i) {
    return "part" + std::to_string(i) + ".prt";
}

struct Setup {
    std::filesystem::path dir;
    std::filesystem::path files;
    int count = 10000;
    std::vector<std::string> changedPaths; // touched and changed files (2%)

    Setup() {
        if (const char* n = std::getenv("PLMCSA_BENCH_STATUS_FILES")) {
            count = std::max(100, std::atoi(n));
        }
        dir = std::filesystem::temp_directory_path() /
              ("plmcsa-bench-status-" + std::to_string(::getpid()));
        files = dir / "assembly";
        std::filesystem::create_directories(files / ".VANTIRO");
        std::mt19937_64 random(7);
        std::string bytes(kFileBytes, '\0');
        std::ofstream request(dir / "status.xml");
        request << "<request cname=\"getlocalmodificationstatus\"><cadobjectlist>";
        for (int i = 0; i < count; ++i) {
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                const std::uint64_t word = random();
                std::memcpy(bytes.data() + at, &word, 8);
            }
            const std::filesystem::path path = files / Name(i);
            std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
            // The record a check-in leaves: hash, change stamp and size of the file as it is.
            struct stat info {};
            ::stat(path.c_str(), &info);
            const long long stamp =
                static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
            std::ofstream(files / ".VANTIRO" / (Name(i) + ".lrd"))
                << "plmcsa-lrd 1\ncadid=B" << i << "\nphid=P" << i
                << "\ntype=Part\nfilename=" << Name(i) << "\nhashcode=" << Md5Hex(bytes)
                << "\nchangestamp=" << stamp << "\nsize=" << info.st_size
                << "\nflag=\nrevision=A\nlockedby=\nintegration="
                << "KESTREL\nend\n";
            request << "<cadobject cadid=\"B" << i << "\" type=\"Part\" filename=\"" << Name(i)
                    << "\" dirname=\"" << files.string() << "\"/>";
        }
        request << "</cadobjectlist></request>";
        std::ofstream(dir / "connector.conf") << "\n";
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // 1% touched (a later time, the same bytes) and 1% changed (other bytes, the same size).
    void Change() {
        changedPaths.clear();
        original.clear();
        const int step = 50; // every 50th file: half touched, half changed
        for (int i = 0; i < count; i += step) {
            const std::filesystem::path path = files / Name(i);
            struct stat info {};
            ::stat(path.c_str(), &info);
            original.push_back({path.string(), info.st_mtim, {}});
            if ((i / step) % 2 == 0) {
                std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                           std::chrono::seconds(60));
            } else {
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                original.back().bytes.resize(7);
                file.seekg(1000);
                file.read(original.back().bytes.data(), 7);
                file.seekp(1000);
                file.write("changed", 7);
            }
            changedPaths.push_back(path.string());
        }
    }
    // The files as their records describe them again: the bytes and the times of before.
    void Restore() {
        for (const Original& file : original) {
            if (!file.bytes.empty()) {
                std::fstream out(file.path, std::ios::in | std::ios::out | std::ios::binary);
                out.seekp(1000);
                out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
            }
            const struct timespec times[2] = {file.time, file.time};
            ::utimensat(AT_FDCWD, file.path.c_str(), times, 0);
        }
        original.clear();
    }

    struct Original {
        std::string path;
        struct timespec time;
        std::string bytes; // the 7 bytes overwritten, for a changed file
    };
    std::vector<Original> original;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Runs a program to its end with its output to /dev/null; its exit status.
int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds the program takes to its end; negative when it failed.
double Seconds(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    if (Run(argv) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Median, lowest and highest of values under name in the counters (milliseconds when ms).
void Spread(benchmark::State& state, const std::string& name, const std::vector<double>& values,
            bool ms) {
    if (values.empty()) {
        return;
    }
    const double scale = ms ? 1000 : 1;
    state.counters[name] = Median(values) * scale;
    state.counters[name + "_lo"] = *std::min_element(values.begin(), values.end()) * scale;
    state.counters[name + "_hi"] = *std::max_element(values.begin(), values.end()) * scale;
}

std::vector<std::string> Connector() {
    Setup& s = TheSetup();
    const char* other = std::getenv("PLMCSA_BENCH_CONNECTOR_DIR");
    const std::string folder = other ? other : "";
    return {other ? folder + "/plmcsa-connector" : std::string(PLMCSA_CONNECTOR_PATH),
            "--config",
            (s.dir / "connector.conf").string(),
            "--plugin",
            other ? folder + "/libTAVXPLMCSAUPSImpl.so" : std::string(PLMCSA_PLUGIN_PATH),
            "--server-url",
            "http://127.0.0.1:9",
            "--integration",
            "KESTREL",
            "--trace",
            "off",
            "run",
            "getlocalmodificationstatus",
            (s.dir / "status.xml").string()};
}

std::vector<std::string> Find() {
    return {"find",        TheSetup().files.string(), "-maxdepth", "1", "-type", "f", "-printf",
            "%s %T@ %p\\n"};
}

// One round per iteration: find, status (a), the 2% changed, status (b), md5sum of the 2%,
// the files put back. The iteration's time is status (a).
void LocalStatusAgainstFindAndMd5sum(benchmark::State& state) {
    Setup& s = TheSetup();
    std::vector<double> find, a, b, md5, aPerFind, bPerBudget;
    // A first round of each, untimed, so that every cache is warm for all of them.
    Run(Find());
    Run(Connector());
    for (auto _ : state) {
        const double findSeconds = Seconds(Find());
        const double aSeconds = Seconds(Connector());
        s.Change();
        std::vector<std::string> md5sum = {"md5sum"};
        md5sum.insert(md5sum.end(), s.changedPaths.begin(), s.changedPaths.end());
        const double bSeconds = Seconds(Connector());
        const double md5Seconds = Seconds(md5sum);
        s.Restore();
        if (findSeconds < 0 || aSeconds < 0 || bSeconds < 0 || md5Seconds < 0) {
            state.SkipWithError("a command failed");
            return;
        }
        state.SetIterationTime(aSeconds);
        find.push_back(findSeconds);
        a.push_back(aSeconds);
        b.push_back(bSeconds);
        md5.push_back(md5Seconds);
        aPerFind.push_back(aSeconds / findSeconds);
        bPerBudget.push_back(bSeconds / (aSeconds + md5Seconds));
    }
    state.counters["files"] = s.count;
    Spread(state, "find_ms", find, true);
    Spread(state, "a_status_ms", a, true);
    Spread(state, "b_status_ms", b, true);
    Spread(state, "b_md5sum_2pct_ms", md5, true);
    Spread(state, "a_status_per_find", aPerFind, false);
    Spread(state, "b_status_per_budget", bPerBudget, false);
}

void Md5sumAllFiles(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        const double seconds =
            Seconds({"sh", "-c",
                     "find '" + s.files.string() +
                         "' -maxdepth 1 -type f -print0 | xargs -0 -P $(nproc) -n 100 md5sum"});
        if (seconds < 0) {
            state.SkipWithError("md5sum failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["files"] = s.count;
}

} // namespace

BENCHMARK(LocalStatusAgainstFindAndMd5sum)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);
BENCHMARK(Md5sumAllFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
