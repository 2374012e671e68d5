// How long the check-in's keep-alive thread takes to stop (Stop, then Join): while it waits
// between keep-alives, while its keep-alive is a server job that never ends, and while its
// request is held by the server. The baseline is the least any stoppable thread needs: a bare
// std::thread in a condition-variable wait, woken by its owner. An in-process platform
// answers, so only the thread and the call path are measured; the job deadline is set to
// PLMCSA_BENCH_JOB_TIMEOUT seconds (default 10), the most a stop can take when it does not
// reach the running call.
#include "frame/TAVXPLMCSAClientContext.h"
#include "session/TAVXPLMCSAClientExistanceThread.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Platform { Answers, NeverEndingJob, HeldRequest };

class BenchPlatform : public TAVIPLMCSATransport {
public:
    explicit BenchPlatform(Platform kind) : m_kind(kind) {}

    HRESULT Send(const TAVPLMCSATransportRequest& request,
                 TAVPLMCSATransportAnswer& answer) override {
        ++m_requests;
        if (m_kind == Platform::HeldRequest) {
            // As the HTTP client does: wake every 50 ms to ask the cancel check.
            const auto until = Clock::now() + std::chrono::seconds(request.timeoutSeconds);
            while (Clock::now() < until) {
                if (request.cancelled && request.cancelled()) {
                    answer.errorText = "the transfer was cancelled";
                    return E_PLMCSA_CANCELLED;
                }
                std::this_thread::sleep_for(50ms);
            }
            answer.errorText = "no answer within the timeout";
            return E_PLMCSA_TIMEOUT;
        }
        answer.status = 200;
        answer.body = m_kind == Platform::NeverEndingJob
                          ? "<response cname=\"x\" result=\"success\" "
                            "state=\"StateSuccessfulIntermediate\" jobid=\"J1\"/>"
                          : "<response cname=\"x\" result=\"success\" state=\"StateSuccessful\"/>";
        return S_OK;
    }
    int Requests() const { return m_requests.load(); }

private:
    Platform m_kind;
    std::atomic<int> m_requests{0};
};

TAVIPLMCSAClientContext_var MakeContext() {
    TAVIPLMCSAClientContext_var context;
    KORComponentRuntime::CreateInstance("TAVXPLMCSAClientContext", context);
    TAVPLMCSAClientSettings settings;
    settings.serverUrl = "http://127.0.0.1:9";
    const char* jobTimeout = std::getenv("PLMCSA_BENCH_JOB_TIMEOUT");
    settings.jobTimeoutSeconds = jobTimeout ? std::atoi(jobTimeout) : 10;
    context->Initialize(settings);
    return context;
}

void StopTheKeepAlive(benchmark::State& state, Platform kind) {
    auto platform = std::make_shared<BenchPlatform>(kind);
    TAVPLMCSATransport::Install(platform);
    const TAVIPLMCSAClientContext_var context = MakeContext();
    TAVPLMCSARequest_var request(new TAVPLMCSARequest());
    KORUnicodeString problem;
    request->LoadText("<request cname=\"checkinEx\"><cadobjectlist/></request>", problem);
    for (auto _ : state) {
        const int before = platform->Requests();
        TAVXPLMCSAClientExistanceThread thread("ctx", context, request);
        thread.Start();
        // Into the state to measure: the wait after the first keep-alive, a poll of its job,
        // or its held request.
        const int wanted = before + (kind == Platform::NeverEndingJob ? 3 : 1);
        while (platform->Requests() < wanted) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(30ms);
        const auto start = Clock::now();
        thread.Stop();
        thread.Join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    TAVPLMCSATransport::Install(nullptr);
}

void BM_KeepAliveStop_DuringItsWait(benchmark::State& state) {
    StopTheKeepAlive(state, Platform::Answers);
}
void BM_KeepAliveStop_DuringANeverEndingJob(benchmark::State& state) {
    StopTheKeepAlive(state, Platform::NeverEndingJob);
}
void BM_KeepAliveStop_DuringAHeldRequest(benchmark::State& state) {
    StopTheKeepAlive(state, Platform::HeldRequest);
}

// Baseline: a thread in a five-second condition-variable wait, woken by its owner.
void BM_Baseline_ConditionVariableThreadStop(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable wake;
        bool stop = false;
        std::atomic<bool> waiting{false};
        std::thread thread([&] {
            std::unique_lock guard(lock);
            waiting = true;
            wake.wait_for(guard, 5s, [&] { return stop; });
        });
        while (!waiting) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(30ms);
        const auto start = Clock::now();
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        wake.notify_all();
        thread.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

BENCHMARK(BM_Baseline_ConditionVariableThreadStop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_KeepAliveStop_DuringItsWait)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_KeepAliveStop_DuringANeverEndingJob)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_KeepAliveStop_DuringAHeldRequest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
