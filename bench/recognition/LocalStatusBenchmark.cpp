// "getlocalmodificationstatus" of 10,000 files of 200 KiB whose records are current
// (PLMCSA_BENCH_STATUS_FILES for a smaller run), as a whole command of the connector, against
// standard tools on the same files in the same run:
//   (a) nothing changed, against one stat per file (find -printf) and against hashing every
//       file (md5sum on all cores);
//   (b) 1% of the files touched but unchanged and 1% changed, against (a) plus md5sum of those
//       2%.
// The Summary line gives the ratios: status/stat for (a), and status(b) / (status(a) + md5sum
// of the 2%) for (b).
#include "support/TestMd5.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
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
    bool changed = false;
    std::vector<std::string> changedPaths; // touched and changed files (2%)
    std::map<std::string, double> seconds; // mean seconds per iteration, by benchmark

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
        if (changed) {
            return;
        }
        changed = true;
        const int step = 50; // every 50th file: half touched, half changed
        for (int i = 0; i < count; i += step) {
            const std::filesystem::path path = files / Name(i);
            if ((i / step) % 2 == 0) {
                std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                           std::chrono::seconds(60));
            } else {
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(1000);
                file.write("changed", 7);
            }
            changedPaths.push_back(path.string());
        }
    }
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

// Times the program per iteration and keeps the mean under name.
void Timed(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv) {
    Setup& s = TheSetup();
    double total = 0;
    long rounds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (Run(argv) != 0) {
            state.SkipWithError(("failed: " + argv[0]).c_str());
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++rounds;
    }
    s.seconds[name] = rounds ? total / rounds : 0;
    state.counters["files"] = s.count;
}

std::vector<std::string> Connector() {
    Setup& s = TheSetup();
    return {PLMCSA_CONNECTOR_PATH,
            "--config",
            (s.dir / "connector.conf").string(),
            "--plugin",
            PLMCSA_PLUGIN_PATH,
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

void StatWithFind(benchmark::State& state) {
    Setup& s = TheSetup();
    Timed(state, "find",
          {"find", s.files.string(), "-maxdepth", "1", "-type", "f", "-printf", "%s %T@ %p\\n"});
}

void LocalStatusNothingChanged(benchmark::State& state) {
    Timed(state, "status", Connector());
}

void Md5sumAllFiles(benchmark::State& state) {
    Setup& s = TheSetup();
    Timed(state, "md5sum_all",
          {"sh", "-c",
           "find '" + s.files.string() +
               "' -maxdepth 1 -type f -print0 | xargs -0 -P $(nproc) -n 100 md5sum"});
}

void LocalStatusTwoPercentTouchedOrChanged(benchmark::State& state) {
    TheSetup().Change();
    Timed(state, "status_2pct", Connector());
}

void Md5sumTwoPercent(benchmark::State& state) {
    Setup& s = TheSetup();
    s.Change();
    std::vector<std::string> argv = {"md5sum"};
    argv.insert(argv.end(), s.changedPaths.begin(), s.changedPaths.end());
    Timed(state, "md5sum_2pct", argv);
}

void Summary(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
    }
    const double a = s.seconds["status"];
    state.counters["a_status_ms"] = a * 1000;
    state.counters["a_find_ms"] = s.seconds["find"] * 1000;
    state.counters["a_md5sum_all_ms"] = s.seconds["md5sum_all"] * 1000;
    state.counters["a_status_per_find"] = s.seconds["find"] > 0 ? a / s.seconds["find"] : 0;
    state.counters["b_status_ms"] = s.seconds["status_2pct"] * 1000;
    state.counters["b_md5sum_2pct_ms"] = s.seconds["md5sum_2pct"] * 1000;
    const double budget = a + s.seconds["md5sum_2pct"];
    state.counters["b_status_per_budget"] = budget > 0 ? s.seconds["status_2pct"] / budget : 0;
}

} // namespace

BENCHMARK(StatWithFind)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LocalStatusNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Md5sumAllFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LocalStatusTwoPercentTouchedOrChanged)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(Md5sumTwoPercent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Summary)->Iterations(1);

BENCHMARK_MAIN();
