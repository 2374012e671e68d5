// Records of 1,000 and 100,000 CAD files of 4 KiB in one folder, written the way a check-out
// writes them after the download (the recognition handler's PostDownloadLRDObjects), against
// the plain C a user would write for the same bytes: open a temporary file, one write, close,
// rename it into place in the same folder. Two passes of the connector: "connector" with the
// look at each file that the check-in and the download hand in (their one stat of the file,
// taken earlier in the command), "connector_stat" without it (the writer stats each file).
// Each iteration runs the three passes over all records, in an order that rotates, so that a
// busy disk or a growing folder costs each the same; the counters give microseconds per record
// of each and the ratios to plain C. PLMCSA_BENCH_RECORDS_MAX caps the larger count;
// PLMCSA_BENCH_RECORDS_DIR names the folder to work in (the temporary folder by default).
#include "framework/TAVPLMCSAClientContextAdapter.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSARecognitionFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFileBytes = 4 * 1024;
constexpr const char* kHash = "0f343b0931126a20f133d67c2b018a3b";

std::string Name(std::size_t i) {
    return "part" + std::to_string(i) + ".prt";
}

// A folder of count CAD files and the LRD objects that describe them.
class Assembly {
public:
    explicit Assembly(std::size_t count) {
        const char* where = std::getenv("PLMCSA_BENCH_RECORDS_DIR");
        std::string pattern =
            ((where ? std::filesystem::path(where) : std::filesystem::temp_directory_path()) /
             "plmcsa-bench-lrd-XXXXXX")
                .string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_folder = pattern;
        const std::string bytes(kFileBytes, 'x');
        for (std::size_t i = 0; i < count; ++i) {
            const std::string path = m_folder + "/" + Name(i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 ||
                ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                if (fd >= 0) {
                    ::close(fd);
                }
                m_folder.clear();
                return;
            }
            ::close(fd);
            TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
            object->SetCadid("cad" + std::to_string(i));
            object->SetPhid("1234.5678." + std::to_string(i));
            object->SetType("Part");
            object->SetFolder(m_folder);
            object->SetFileName(Name(i));
            object->SetHashCode(kHash);
            object->SetIntegration("KESTREL");
            object->SetTypeKinds({"TYPE_CAD_MODEL_LIKE"});
            object->SetFlag("TRUE");
            m_objects.push_back(object);
        }
        ::mkdir((m_folder + "/.VANTIRO").c_str(), 0777);
    }
    ~Assembly() {
        std::error_code ec;
        if (!m_folder.empty()) {
            std::filesystem::remove_all(m_folder, ec);
        }
    }
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    bool IsReady() const { return !m_folder.empty(); }
    const std::string& Folder() const { return m_folder; }
    const TAVXPLMCSALRDObjectList& Objects() const { return m_objects; }

private:
    std::string m_folder;
    TAVXPLMCSALRDObjectList m_objects;
};

// The connector's pass: every record through the recognition handler, with the state of each
// file handed in (as the command looked at it before) or not.
bool ConnectorPass(const TAVXIPLMCSARecognitionHandler_var& handler, const Assembly& assembly,
                   bool handedIn) {
    if (handedIn) {
        for (const auto& object : assembly.Objects()) {
            object->SetFileState(1700000000123456789, static_cast<std::int64_t>(kFileBytes));
        }
    }
    return handler->PostDownloadLRDObjects(assembly.Objects()) == S_OK;
}

// The plain C pass: the same record text per file, written to a temporary name in the same
// folder and renamed into place.
bool PlainPass(const Assembly& assembly, unsigned long long& serial) {
    const std::string records = assembly.Folder() + "/.VANTIRO/";
    char text[1024];
    char temp[4096];
    char target[4096];
    const std::size_t count = assembly.Objects().size();
    for (std::size_t i = 0; i < count; ++i) {
        const int length = std::snprintf(
            text, sizeof text,
            "plmcsa-lrd 1\ncadid=cad%zu\nphid=1234.5678.%zu\ntype=Part\nfilename=part%zu.prt\n"
            "hashcode=%s\nchangestamp=1700000000123456789\nsize=4096\nflag=TRUE\nrevision=\n"
            "lockedby=\nintegration=KESTREL\ntypekind=TYPE_CAD_MODEL_LIKE\nend\n",
            i, i, i, kHash);
        std::snprintf(temp, sizeof temp, "%s.part%zu.prt.lrd.%llu.tmp", records.c_str(), i,
                      serial++);
        std::snprintf(target, sizeof target, "%spart%zu.prt.lrd", records.c_str(), i);
        const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            return false;
        }
        const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
        if (::close(fd) != 0 || !written || ::rename(temp, target) != 0) {
            ::unlink(temp);
            return false;
        }
    }
    return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void RecordWrite(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Assembly assembly(count);
    TAVXIPLMCSARecognitionHandler_var handler;
    if (!assembly.IsReady() ||
        FAILED(TAVXPLMCSARecognitionFactory(
                   TAVIPLMCSAClientContext_var(new TAVPLMCSAClientContextAdapter()))
                   .GetRecognitionHandler("KESTREL", nullptr, KORIDOMElement(), handler)) ||
        !handler) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Every writer has written every record once, so that every pass replaces records.
    unsigned long long serial = 0;
    if (!ConnectorPass(handler, assembly, true) || !PlainPass(assembly, serial)) {
        state.SkipWithError("first pass failed");
        return;
    }
    enum Pass { Connector, ConnectorStat, Plain, PassCount };
    double seconds[PassCount] = {};
    int first = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < PassCount; ++turn) {
            const int pass = (first + turn) % PassCount;
            const auto start = std::chrono::steady_clock::now();
            const bool ok = pass == Plain ? PlainPass(assembly, serial)
                                          : ConnectorPass(handler, assembly, pass == Connector);
            if (!ok) {
                state.SkipWithError("a pass failed");
                return;
            }
            seconds[pass] += Seconds(start);
        }
        first = (first + 1) % PassCount;
    }
    const double records = static_cast<double>(state.iterations()) * static_cast<double>(count);
    state.counters["records"] = static_cast<double>(count);
    state.counters["connector_us"] = seconds[Connector] * 1e6 / records;
    state.counters["connector_stat_us"] = seconds[ConnectorStat] * 1e6 / records;
    state.counters["plain_us"] = seconds[Plain] * 1e6 / records;
    state.counters["ratio"] = seconds[Plain] > 0 ? seconds[Connector] / seconds[Plain] : 0;
    state.counters["ratio_stat"] = seconds[Plain] > 0 ? seconds[ConnectorStat] / seconds[Plain] : 0;
}

std::size_t LargeCount() {
    std::size_t count = 100000;
    if (const char* text = std::getenv("PLMCSA_BENCH_RECORDS_MAX")) {
        count = std::max<std::size_t>(1000, std::strtoull(text, nullptr, 10));
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("RecordWrite", RecordWrite)
        ->Arg(1000)
        ->Iterations(30)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RecordWrite", RecordWrite)
        ->Arg(static_cast<std::int64_t>(LargeCount()))
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
