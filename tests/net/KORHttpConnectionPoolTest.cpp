// The process's connection pool: requests reuse connections across client objects and threads,
// and nothing one request or user context set travels with the connection to the next.
#include "TestHttpServer.h"
#include "net/KORHttpClient.h"
#include "net/KORSysSetCookie.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

KORHttpSettings PoolSettings() {
    KORHttpSettings settings;
    settings.connect_timeout_ms = 2000;
    settings.timeout_ms = 10000;
    return settings;
}

std::int64_t NewConnections(const KORHttpStatistics& before) {
    return KORHttpClient::GetStatistics().connections - before.connections;
}

// What the echo server saw of one request, one field per line.
std::string Seen(const httplib::Request& req) {
    const std::string type = req.get_header_value("Content-Type");
    return req.method + "\ncookie=" + req.get_header_value("Cookie") +
           "\nauthorization=" + req.get_header_value("Authorization") +
           "\nprobe=" + req.get_header_value("X-Probe") +
           "\ntype=" + type.substr(0, type.find(';')) + "\nbody=" + req.body;
}

class ConnectionPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        KORSysSetCookie::Clear();
        KORHttpClient::CloseIdleConnections();
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard guard(m_lock);
                m_ports.insert(req.remote_port);
            }
            // Also as a header field, for HEAD.
            std::string flat = Seen(req);
            for (char& c : flat) {
                c = c == '\n' ? '|' : c;
            }
            res.set_header("X-Seen", flat);
            res.set_content(Seen(req), "text/plain");
        };
        http.server.Get("/echo", echo);
        http.server.Post("/echo", echo);
        http.server.Put("/echo", echo);
        http.server.Delete("/echo", echo);
        http.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock guard(m_lock);
            m_released.wait_for(guard, std::chrono::seconds(10), [this] { return m_release; });
            res.set_content("late", "text/plain");
        });
        ASSERT_TRUE(http.Start(true));
    }
    void TearDown() override {
        Release();
        KORSysSetCookie::Clear();
    }
    void Release() {
        std::lock_guard guard(m_lock);
        m_release = true;
        m_released.notify_all();
    }
    std::set<int> Ports() {
        std::lock_guard guard(m_lock);
        return m_ports;
    }

    // Before the server: its handlers use them until it has stopped.
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_release = false;
    std::set<int> m_ports;

    TestHttpServer http;
    KORHttpClient client{PoolSettings()};
};

// One pooled connection carries requests of every kind in turn; each request arrives with its
// own method, header fields, cookies and body only, never with what the one before it set.
TEST_F(ConnectionPoolTest, EveryRequestOnAPooledConnectionCarriesOnlyItsOwnState) {
    ASSERT_EQ(KORSysSetCookie::Set("PLMSESSION", "store-session", "127.0.0.1"), S_OK);
    struct Step {
        const char* what;
        const char* method;
        std::vector<std::pair<const char*, const char*>> headers;
        std::string body;
        std::vector<KORHttpFormPart> parts;
        bool useCookies;
        // What the server saw, one field per line.
        std::string seen;
    };
    const std::vector<Step> steps = {
        {"a POST with credentials and the store's cookie",
         "POST",
         {{"Authorization", "Bearer secret-a"}, {"X-Probe", "first"}},
         "first body",
         {},
         true,
         "POST\ncookie=PLMSESSION=store-session\nauthorization=Bearer secret-a\nprobe=first\n"
         "type=application/octet-stream\nbody=first body"},
        {"a bare GET after it: no cookie, no credentials, no body",
         "GET",
         {},
         "",
         {},
         false,
         "GET\ncookie=\nauthorization=\nprobe=\ntype=\nbody="},
        {"a GET of another context with its own cookie only",
         "GET",
         {{"Cookie", "PLMSESSION=other-context"}},
         "",
         {},
         false,
         "GET\ncookie=PLMSESSION=other-context\nauthorization=\nprobe=\ntype=\nbody="},
        {"a HEAD",
         "HEAD",
         {},
         "",
         {},
         false,
         "HEAD\ncookie=\nauthorization=\nprobe=\ntype=\nbody="},
        {"a GET after the HEAD gets its body",
         "GET",
         {},
         "",
         {},
         false,
         "GET\ncookie=\nauthorization=\nprobe=\ntype=\nbody="},
        {"a PUT",
         "PUT",
         {},
         "put body",
         {},
         false,
         "PUT\ncookie=\nauthorization=\nprobe=\ntype=application/octet-stream\nbody=put body"},
        {"a multipart POST",
         "POST",
         {},
         "",
         {KORHttpFormPart::Text("id", "7")},
         false,
         "POST\ncookie=\nauthorization=\nprobe=\ntype=multipart/form-data\nbody="},
        {"a DELETE after it",
         "DELETE",
         {},
         "",
         {},
         false,
         "DELETE\ncookie=\nauthorization=\nprobe=\ntype=\nbody="},
        {"a GET with the store again",
         "GET",
         {},
         "",
         {},
         true,
         "GET\ncookie=PLMSESSION=store-session\nauthorization=\nprobe=\ntype=\nbody="},
    };
    const KORHttpStatistics before = KORHttpClient::GetStatistics();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        KORHttpRequest request;
        request.method = step.method;
        request.url = http.Url("/echo");
        for (const auto& [name, value] : step.headers) {
            ASSERT_EQ(request.headers.Add(name, value), S_OK);
        }
        request.body = step.body;
        request.parts = step.parts;
        request.use_cookies = step.useCookies;
        KORHttpResponse response;
        ASSERT_EQ(client.Perform(request, response), S_OK) << response.error_text.str();
        ASSERT_EQ(response.status, 200);
        std::string seen = response.headers.Get("X-Seen").str();
        for (char& c : seen) {
            c = c == '|' ? '\n' : c;
        }
        if (step.parts.empty()) {
            EXPECT_EQ(seen, step.seen);
        } else {
            EXPECT_EQ(seen.substr(0, seen.find("\nbody=")),
                      step.seen.substr(0, step.seen.find("\nbody=")));
        }
        if (std::string_view(step.method) == "HEAD") {
            EXPECT_TRUE(response.body.empty());
        } else if (step.parts.empty()) {
            EXPECT_EQ(response.body, step.seen);
        }
    }
    // They all went over one connection.
    EXPECT_EQ(NewConnections(before), 1);
    EXPECT_EQ(Ports().size(), 1u);
}

// Client objects and threads do not matter: the next request finds the connection open.
TEST_F(ConnectionPoolTest, RequestsOfOtherClientsAndThreadsReuseTheConnection) {
    const KORHttpStatistics before = KORHttpClient::GetStatistics();
    KORHttpResponse response;
    ASSERT_EQ(client.Get(http.Url("/echo"), response), S_OK);
    for (int i = 0; i < 3; ++i) {
        std::thread([this, &response] {
            KORHttpClient(PoolSettings()).Get(http.Url("/echo"), response);
        }).join();
        EXPECT_EQ(response.status, 200);
    }
    EXPECT_EQ(KORHttpClient::GetStatistics().requests - before.requests, 4);
    EXPECT_EQ(NewConnections(before), 1);
    EXPECT_EQ(Ports().size(), 1u);
}

// A request that failed (a timeout, a cancellation) leaves no connection behind that a later
// request could stumble on: the next request works, on a new connection.
TEST_F(ConnectionPoolTest, AfterAFailedRequestTheNextWorksOnANewConnection) {
    struct Failure {
        const char* what;
        long timeoutMs;
        bool cancel;
        HRESULT expected;
    };
    const Failure failures[] = {
        {"timeout", 300, false, E_PLMCSA_TIMEOUT},
        {"cancelled", 0, true, E_PLMCSA_CANCELLED},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        KORHttpResponse response;
        ASSERT_EQ(client.Get(http.Url("/echo"), response), S_OK);
        const std::size_t portsBefore = Ports().size();

        KORHttpRequest slow;
        slow.url = http.Url("/slow");
        slow.timeout_ms = failure.timeoutMs;
        std::atomic<int> checks{0};
        if (failure.cancel) {
            slow.cancel = [&checks] { return ++checks > 3; };
        }
        EXPECT_EQ(client.Perform(slow, response), failure.expected);

        const KORHttpStatistics before = KORHttpClient::GetStatistics();
        ASSERT_EQ(client.Get(http.Url("/echo"), response), S_OK) << response.error_text.str();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(NewConnections(before), 1);
        EXPECT_EQ(Ports().size(), portsBefore + 1);
    }
}

// Threads that run at the same time each hold their own connection; each request carries its
// own context's cookie, and the connections are reused.
TEST_F(ConnectionPoolTest, ConcurrentContextsKeepTheirCookiesAndReuseConnections) {
    constexpr int kThreads = 4;
    constexpr int kRequests = 25;
    const KORHttpStatistics before = KORHttpClient::GetStatistics();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &good] {
            const std::string cookie = "PLMSESSION=context-" + std::to_string(t);
            for (int i = 0; i < kRequests; ++i) {
                KORHttpRequest request;
                request.url = http.Url("/echo");
                request.use_cookies = false;
                request.headers.Add("Cookie", cookie);
                KORHttpResponse response;
                if (client.Perform(request, response) == S_OK &&
                    response.body.find("\ncookie=" + cookie + "\n") != std::string::npos) {
                    ++good;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good.load(), kThreads * kRequests);
    // At most one connection per thread that ran at the same time.
    EXPECT_LE(NewConnections(before), kThreads);
    EXPECT_GE(NewConnections(before), 1);
}

// Against the simulator, which plays the platform.
class SimulatorPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        KORSysSetCookie::Clear();
        ASSERT_TRUE(sim.Start({"--seed", "demo"})) << sim.FirstLine();
    }
    void TearDown() override {
        KORSysSetCookie::Clear();
        KORHttpClient::CloseIdleConnections();
    }
    // Connections the simulator accepted since `before` (an earlier Accepted()), less the one
    // of this state request.
    int AcceptedSince(int before) const { return Accepted() - before - 1; }
    int Accepted() const { return sim.State().value("connections", 0); }

    // Logs in; with useCookies the process's store keeps the session, else its cookies come
    // back as a Cookie field value.
    std::string LogIn(const std::string& user, bool useCookies) const {
        KORHttpRequest request;
        request.method = "POST";
        request.url = sim.Url() + "/plmcsa/command/handleLoginExCommandForPLMCSA";
        request.use_cookies = useCookies;
        request.parts = {KORHttpFormPart::Text("__body",
                                               "<request cname=\"loginEx\"><credentials "
                                               "username=\"" +
                                                   user + "\" password=\"" + user +
                                                   "\"/></request>",
                                               "application/xml"),
                         KORHttpFormPart::Text("__bodyformat", "XML")};
        KORHttpResponse response;
        if (client.Perform(request, response) != S_OK ||
            response.body.find("result=\"success\"") == std::string::npos) {
            return std::string();
        }
        std::string cookies;
        for (const auto& field : response.headers.GetAll("Set-Cookie")) {
            const std::string value = field.str();
            cookies += (cookies.empty() ? "" : "; ") + value.substr(0, value.find(';'));
        }
        return cookies;
    }
    // The user the simulator's session check names for this context, or the status.
    std::string WhoAmI(bool useCookies, const std::string& cookies) const {
        KORHttpRequest request;
        request.url = sim.Url() + "/plmcsa/session";
        request.use_cookies = useCookies;
        if (!cookies.empty()) {
            request.headers.Add("Cookie", cookies);
        }
        KORHttpResponse response;
        if (client.Perform(request, response) != S_OK) {
            return "failed";
        }
        if (response.status != 200) {
            return std::to_string(response.status);
        }
        const auto user = nlohmann::json::parse(response.body, nullptr, false);
        return user.is_object() ? user.value("user", "?") : "?";
    }

    SimProcess sim;
    KORHttpClient client{PoolSettings()};
};

TEST_F(SimulatorPoolTest, TwoSequentialRequestsShareOneConnection) {
    const int accepted = Accepted();
    const KORHttpStatistics before = KORHttpClient::GetStatistics();
    KORHttpResponse first;
    KORHttpResponse second;
    ASSERT_EQ(client.Get(sim.Url() + "/plmcsa/session", first), S_OK);
    ASSERT_EQ(KORHttpClient(PoolSettings()).Get(sim.Url() + "/plmcsa/session", second), S_OK);
    EXPECT_EQ(first.status, 401);
    EXPECT_EQ(second.status, 401);
    EXPECT_EQ(NewConnections(before), 1);
    EXPECT_EQ(AcceptedSince(accepted), 1);
}

// Two users logged in side by side, one in the process's cookie store and one holding its own
// cookies, plus a request of neither: over the same pooled connections, on one thread and on
// several at once, each is the user it logged in as and the bare request has no session.
TEST_F(SimulatorPoolTest, TwoUserContextsNeverSeeEachOthersCookies) {
    ASSERT_FALSE(LogIn("demo", true).empty());
    const std::string multi = LogIn("multi", false);
    ASSERT_NE(multi.find("PLMSESSION="), std::string::npos);
    const std::string demo = KORSysSetCookie::Get("PLMSESSION").str();
    ASSERT_FALSE(demo.empty());
    EXPECT_EQ(multi.find(demo), std::string::npos);

    const int accepted = Accepted();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(WhoAmI(true, ""), "demo");
        EXPECT_EQ(WhoAmI(false, multi), "multi");
        EXPECT_EQ(WhoAmI(false, ""), "401");
    }
    // The fifteen went over the connection the log-ins left open (or one more, should the
    // simulator have closed it while idle).
    EXPECT_LE(AcceptedSince(accepted), 1);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([this, t, &multi, &wrong] {
            for (int i = 0; i < 10; ++i) {
                const std::string who = t == 0   ? WhoAmI(true, "")
                                        : t == 1 ? WhoAmI(false, multi)
                                                 : WhoAmI(false, "");
                if (who != (t == 0 ? "demo" : t == 1 ? "multi" : "401")) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
