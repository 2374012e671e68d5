/*
 * Starts and configures a simulator process and reads its CPU and busy time. Start has to succeed
 * first, since it sets the URL that Busy and Login build on. CPU time comes from the operating
 * system's process table, while busy time is asked of the simulator over HTTP.
 */
#include "support/BenchSimulator.h"

#include "net/KORHttpClient.h"
#include "net/KORSysSetCookie.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

bool BenchSimulator::Start(const std::filesystem::path& dataDir, const nlohmann::json& config) {
    if (!m_sim.Start({"--seed", "demo"}, dataDir)) {
        return false;
    }
    m_url = m_sim.Url();
    // An empty object or a null configuration skips the request, and Start then succeeds without
    // it.
    return config.empty() || m_sim.Post("/sim/config", config.dump()) == 200;
}

double BenchSimulator::CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(m_sim.Pid()) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return 0;
    }
    // The command name (field 2) may hold spaces: the fields are counted after its ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Skips the ')' and the space after it, so the first word read is field 3.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields 3..13, then utime (14) and stime (15).
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    if (!(fields >> utime >> stime)) {
        return 0;
    }
    // The kernel counts in clock ticks: at 100 ticks a second, utime 250 and stime 50 make 3.0
    // seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

nlohmann::json BenchSimulator::Busy(std::chrono::steady_clock::time_point from,
                                    std::chrono::steady_clock::time_point to) const {
    const auto ns = [](std::chrono::steady_clock::time_point t) {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    };
    const KORHttpClient client;
    KORHttpResponse answer;
    client.Get(m_url + "/sim/busy?from_ns=" + ns(from) + "&to_ns=" + ns(to), answer);
    // With exceptions switched off, text that is not JSON yields a discarded value, which fails
    // the is_object test below.
    auto busy = nlohmann::json::parse(answer.body, nullptr, false);
    if (answer.status != 200 || !busy.is_object() || !busy.contains("busy_s") ||
        !busy["busy_s"].is_number() || !busy.contains("paths") || !busy["paths"].is_object()) {
        // Becomes a JSON null, which BenchSimShare::End tests for before it reads any field.
        return nullptr;
    }
    return busy;
}

void BenchSimulator::Login(const KORHttpClient& client) const {
    // Clearing comes before the post, so that this log-in does not start from an earlier session's
    // cookies.
    KORSysSetCookie::Clear();
    KORHttpResponse login;
    client.Post(m_url + "/plmcsa/command/handleLoginExCommandForPLMCSA",
                {KORHttpFormPart::Text("__body",
                                       "<request cname=\"loginEx\"><credentials "
                                       "username=\"demo\" password=\"demo\"/></request>",
                                       "application/xml"),
                 KORHttpFormPart::Text("__bodyformat", "XML")},
                login);
}
