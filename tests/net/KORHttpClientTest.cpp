/*
 * Runs the HTTP client against real servers on the loopback interface and checks what goes over
 * the wire, what comes back and how failures are reported. A typical test registers handlers,
 * starts the server, builds its URL with Url, sends through the fixture's client and then compares
 * the response with what the handler recorded. Handlers run on server threads, so what they record
 * is guarded by a mutex or an atomic. The cookie store and the default settings belong to the
 * process and not to a client, so the fixture clears the store around each test. The last test
 * replaces the HTTP server with raw sockets because it must reset a connection at a chosen moment.
 */
#include "net/KORHttpClient.h"
#include "TestHttpServer.h"
#include "core/KORSecretMasker.h"
#include "core/KORTraceSink.h"
#include "net/KORSysSetCookie.h"
#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The tests that measure time lean on these limits: a refused connect has to fail well before 2000
// ms, and a stalled transfer well before 5000 ms, so that the overall limits cannot be what ended
// them. Raising or lowering them means looking at those bounds again.
KORHttpSettings TestSettings() {
    KORHttpSettings settings;
    settings.connect_timeout_ms = 2000;
    settings.timeout_ms = 5000;
    return settings;
}

// Only builds a name; nothing is created. The process id keeps test runs that share the temporary
// directory apart, while tests within one process must pass different names.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("plmcsa_net_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// Makes repeatable text in which misplaced bytes show up. The factor 7 walks through all 26
// letters, and i / 251 shifts the walk by one letter every 251 bytes, so blocks of a round size do
// not look alike. Byte 0 is 'a', byte 1 is 'h', byte 251 is 'q' (1757 + 1 = 1758, remainder 16),
// and byte 65536 is 'j', so a piece repeated or lost at a 64 KiB border changes the comparison.
std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return data;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, the same as an empty file, so a test that must tell them apart also asks whether the
// file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Lets a handler wait until the test has seen what it wanted, so no test waits for a sleep.
class Gate {
public:
    // The flag is set under the lock, so a waiter cannot check it, find it false and then miss the
    // notification. Nothing closes the gate again, so opening it early or twice does no harm.
    void Open() {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns at once if the gate is already open, and the predicate sends spurious wakeups back
    // to waiting. The limit frees the handler even when the test never reaches Open, so the server
    // can still stop. It returns nothing: a handler cannot tell an opened gate from an expired
    // limit.
    void WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, limit, [this] { return m_open; });
    }

private:
    // Tests declare the gate before the server, so the server is destroyed first and no handler is
    // left waiting on a destroyed mutex.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

class HttpClientTest : public ::testing::Test {
protected:
    // Cookies live in a store shared by the process. Without clearing it both before and after, a
    // session cookie from one test would travel with the requests of the next, and the tests that
    // count cookies would depend on the order of running.
    void SetUp() override { KORSysSetCookie::Clear(); }
    void TearDown() override { KORSysSetCookie::Clear(); }

    KORHttpClient client{TestSettings()};
};

TEST_F(HttpClientTest, GetReturnsStatusHeadersAndBody) {
    TestHttpServer http;
    http.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        // The same name set twice becomes two header lines, which lets the test check that GetAll
        // keeps both values in the order sent instead of keeping the last one.
        res.set_header("X-Multi", "one");
        res.set_header("X-Multi", "two");
        res.set_content("hello there", "text/plain");
    });
    ASSERT_TRUE(http.Start());

    KORHttpResponse response;
    ASSERT_EQ(client.Get(http.Url("/hello"), response), S_OK) << response.error_text.str();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello there");
    // The odd spelling here and in the x-multi lookup shows that header names are matched without
    // regard to case.
    EXPECT_TRUE(response.headers.Get("content-TYPE").StartsWith("text/plain"));
    const KORStringList multi = response.headers.GetAll("x-multi");
    ASSERT_EQ(multi.Size(), 2u);
    EXPECT_EQ(multi[0], "one");
    EXPECT_EQ(multi[1], "two");
    EXPECT_EQ(response.CheckStatus(), S_OK);
    EXPECT_TRUE(response.error_text.IsEmpty());
}

// Perform and its shortcuts report only whether an exchange took place: any complete answer is
// S_OK, even a 404. Turning the status into a result is left to CheckStatus, which gives E_FAIL
// with a text for 404 but the separate E_PLMCSA_SESSION for 401, so callers can tell a lost
// session from other errors.
TEST_F(HttpClientTest, HttpErrorStatusIsAnAnswerNotATransportFailure) {
    TestHttpServer http;
    http.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such thing", "text/plain");
    });
    http.server.Get("/gone",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
    ASSERT_TRUE(http.Start());

    KORHttpResponse response;
    ASSERT_EQ(client.Get(http.Url("/missing"), response), S_OK);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.IsHttpError());
    EXPECT_EQ(response.body, "no such thing");
    KORUnicodeString cause;
    EXPECT_EQ(response.CheckStatus(&cause), E_FAIL);
    EXPECT_EQ(cause, "HTTP status 404");

    // The same response object is filled again here, so the status and body of the earlier 404
    // must be replaced by the new answer.
    ASSERT_EQ(client.Get(http.Url("/gone"), response), S_OK);
    EXPECT_EQ(response.CheckStatus(), E_PLMCSA_SESSION);
}

TEST_F(HttpClientTest, MultipartPartsArriveAsSentIncludingAStreamedFile) {
    const std::string path = TempPath("upload.bin");
    // 3 MiB and 17 bytes, 3145745 in all: large enough to be read from disk in many pieces, with
    // an odd remainder so the last piece is a short one.
    const std::string content = Pattern(3 * 1024 * 1024 + 17);
    {
        // The stream lives in its own block because its destructor flushes and closes the file.
        // The client opens the file by name later and would otherwise miss what is still in the
        // buffer.
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    std::mutex lock;
    std::vector<httplib::MultipartFormData> received;
    std::string contentType;

    TestHttpServer http;
    http.server.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock);
        contentType = req.get_header_value("Content-Type");
        // The parsed parts are held in a map sorted by name, so the order of arrival is lost here.
        // The /ordered handler exists to check that.
        for (const auto& [name, part] : req.files) {
            received.push_back(part);
        }
        res.set_content("ok", "text/plain");
    });
    std::vector<std::string> order;
    // Taking a ContentReader makes the server hand over the parts as they are read from the
    // stream, so the header callback sees the names in wire order. The content callback accepts
    // and drops the bytes; returning false would abort the request.
    http.server.Post("/ordered", [&](const httplib::Request&, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
        std::vector<std::string> names;
        reader(
            [&names](const httplib::MultipartFormData& header) {
                names.push_back(header.name);
                return true;
            },
            [](const char*, size_t) { return true; });
        std::lock_guard guard(lock);
        order = names;
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(http.Start());

    const std::vector<KORHttpFormPart> parts = {
        KORHttpFormPart::Text("alpha", "first value"),
        KORHttpFormPart::Text("__body", "<request cname=\"x\"/>", "application/xml", "Request.xml"),
        KORHttpFormPart::File("file", path, "application/octet-stream", "model.prt"),
        KORHttpFormPart::Text("__bodyformat", "XML"),
    };
    KORHttpResponse response;
    ASSERT_EQ(client.Post(http.Url("/upload"), parts, response), S_OK) << response.error_text.str();
    ASSERT_EQ(response.status, 200);

    {
        // Held in a block so that it is released before the second Post. The /ordered handler
        // takes the same mutex, and holding it here would block the answer until the client timed
        // out.
        std::lock_guard guard(lock);
        EXPECT_TRUE(contentType.starts_with("multipart/form-data; boundary="));
        ASSERT_EQ(received.size(), 4u);
        auto find = [&](const std::string& name) {
            for (const auto& part : received) {
                if (part.name == name) {
                    return part;
                }
            }
            // An absent part becomes an empty one, so the comparisons below fail with a readable
            // message instead of reading past the end.
            return httplib::MultipartFormData{};
        };
        EXPECT_EQ(find("alpha").content, "first value");
        // Neither a type nor a file name was given for this part: the type is filled in as UTF-8
        // plain text, and no file name is sent, which would make a server treat the value as an
        // uploaded file.
        EXPECT_EQ(find("alpha").content_type, "text/plain; charset=UTF-8");
        EXPECT_EQ(find("alpha").filename, "");
        EXPECT_EQ(find("__body").content, "<request cname=\"x\"/>");
        EXPECT_EQ(find("__body").content_type, "application/xml");
        EXPECT_EQ(find("__body").filename, "Request.xml");
        EXPECT_EQ(find("file").filename, "model.prt");
        EXPECT_EQ(find("file").content_type, "application/octet-stream");
        // Compared inside EXPECT_TRUE so that a mismatch prints one short line and not two strings
        // of 3 MiB. The other large bodies are compared in the same way.
        EXPECT_TRUE(find("file").content == content) << "file part differs";
        EXPECT_EQ(find("__bodyformat").content, "XML");
    }

    // The parts go in the order given.
    ASSERT_EQ(client.Post(http.Url("/ordered"), parts, response), S_OK);
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<std::string>{"alpha", "__body", "file", "__bodyformat"}));
    std::filesystem::remove(path);
}

TEST_F(HttpClientTest, LargeValuePartsHeldOrBorrowedArriveByteForByte) {
    // Around the size from which a value is read in place instead of copied into the form.
    const std::string large = Pattern(5 * 1024 * 1024 + 3);
    // One value of exactly 65536 bytes and one of 65535 sit on either side of the size where the
    // handling changes, so a comparison that is off by one is exercised from both sides.
    const std::string edge = Pattern(64 * 1024);
    const std::string small = Pattern(64 * 1024 - 1);
    std::mutex lock;
    std::vector<httplib::MultipartFormData> received;
    TestHttpServer http;
    http.server.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock);
        for (const auto& [name, part] : req.files) {
            received.push_back(part);
        }
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(http.Start());
    for (const bool borrowed : {false, true}) {
        std::vector<KORHttpFormPart> parts;
        for (const std::string* value : {&large, &edge, &small}) {
            // The names come from the number of parts already added: p0 is the large value, p1 the
            // edge and p2 the small one. The check after the requests maps them back in the same
            // way.
            KORHttpFormPart part = KORHttpFormPart::Text("p" + std::to_string(parts.size()),
                                                         borrowed ? std::string() : *value,
                                                         "application/json", "body.json");
            if (borrowed) {
                // The value itself stays empty and the part refers to the string outside it. The
                // three strings are declared before the loop and are not changed, so they outlast
                // both posts that read them.
                part.borrowed_value = *value;
            }
            parts.push_back(std::move(part));
        }
        {
            std::lock_guard guard(lock);
            // Handlers only append, so the parts from the held pass must go before the borrowed
            // pass starts, or the count of six would not hold.
            received.clear();
        }
        KORHttpResponse response;
        // Twice on one client: the second request reads its values from the start again.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(client.Post(http.Url("/upload"), parts, response), S_OK)
                << response.error_text.str();
            ASSERT_EQ(response.status, 200);
        }
        std::lock_guard guard(lock);
        // Three parts in each of two rounds. A value that was not rewound would arrive empty or
        // cut short in the second round and fail the comparison below.
        ASSERT_EQ(received.size(), 6u);
        for (const auto& part : received) {
            const std::string& expected =
                part.name == "p0" ? large : (part.name == "p1" ? edge : small);
            EXPECT_TRUE(part.content == expected) << part.name << " borrowed " << borrowed;
            EXPECT_EQ(part.filename, "body.json");
            EXPECT_EQ(part.content_type, "application/json");
        }
    }
}

TEST_F(HttpClientTest, MissingFilePartIsRefusedBeforeSending) {
    KORHttpResponse response;
    // The result code tells when the refusal happened. A connection that fails gives E_FAIL, so
    // E_INVALIDARG means the missing file was noticed while the request was being checked.
    const HRESULT hr =
        client.Post("http://127.0.0.1:1/x",
                    {KORHttpFormPart::File("file", TempPath("does-not-exist.bin"))}, response);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_TRUE(response.error_text.Contains("file")) << response.error_text.str();
}

TEST_F(HttpClientTest, RawBodyFromMemoryAndFromFile) {
    std::mutex lock;
    std::string body;
    std::string type;
    std::string method;
    TestHttpServer http;
    // One handler serves both routes and records the method as well, so the test can tell a PUT
    // from a POST that merely carries the same body.
    auto echo = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock);
        body = req.body;
        type = req.get_header_value("Content-Type");
        method = req.method;
        res.set_content("ok", "text/plain");
    };
    http.server.Post("/echo", echo);
    http.server.Put("/echo", echo);
    ASSERT_TRUE(http.Start());

    KORHttpResponse response;
    ASSERT_EQ(client.PostBody(http.Url("/echo"), "{\"a\":1}", "application/json", response), S_OK);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(body, "{\"a\":1}");
        EXPECT_EQ(type, "application/json");
        EXPECT_EQ(method, "POST");
    }

    const std::string path = TempPath("body.bin");
    const std::string content = Pattern(200000);
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    KORHttpRequest request;
    request.method = "PUT";
    request.url = http.Url("/echo");
    // The body is named by path instead of being given in memory. No content type is set with it,
    // and the check below expects application/octet-stream to be sent in that case.
    request.body_file = path;
    ASSERT_EQ(client.Perform(request, response), S_OK) << response.error_text.str();
    std::lock_guard guard(lock);
    EXPECT_TRUE(body == content);
    EXPECT_EQ(type, "application/octet-stream");
    EXPECT_EQ(method, "PUT");
    std::filesystem::remove(path);
}

TEST_F(HttpClientTest, CookiesRoundTripAndDeletion) {
    std::mutex lock;
    std::string lastCookie;
    TestHttpServer http;
    http.server.Post("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "PLMSESSION=sess-12345; Path=/; HttpOnly");
        res.set_header("Set-Cookie", "CASTGC=TGT-abcdef; Path=/");
        res.set_content("ok", "text/plain");
    });
    http.server.Get("/session", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock);
        lastCookie = req.get_header_value("Cookie");
        // The status itself reports whether the session cookie came along: 200 with it, 401
        // without it. The later steps read the status to learn what was sent.
        res.status = lastCookie.find("PLMSESSION=sess-12345") != std::string::npos ? 200 : 401;
    });
    http.server.Post("/logout", [](const httplib::Request&, httplib::Response& res) {
        // Two ways for a server to delete a cookie: a Max-Age of zero, and an Expires date in the
        // past. The second still carries a value, so it is the date that must remove it and not an
        // empty value.
        res.set_header("Set-Cookie", "PLMSESSION=; Max-Age=0; Path=/");
        res.set_header("Set-Cookie", "CASTGC=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/");
        res.set_content("bye", "text/plain");
    });
    ASSERT_TRUE(http.Start());

    KORHttpResponse response;
    // Without the store: nothing kept.
    KORHttpRequest login;
    login.method = "POST";
    login.url = http.Url("/login");
    // Opting out keeps the cookies out of the store but not out of the response: both Set-Cookie
    // lines can still be read from its headers.
    login.use_cookies = false;
    ASSERT_EQ(client.Perform(login, response), S_OK);
    EXPECT_EQ(KORSysSetCookie::Count(), 0u);
    EXPECT_EQ(response.headers.GetAll("set-cookie").Size(), 2u);

    login.use_cookies = true;
    ASSERT_EQ(client.Perform(login, response), S_OK);
    EXPECT_EQ(KORSysSetCookie::Get("PLMSESSION"), "sess-12345");
    // The host was taken from the request, as the server sent no Domain attribute. The lookup
    // above leaves the host out and finds its cookie by name alone.
    EXPECT_EQ(KORSysSetCookie::Get("CASTGC", "127.0.0.1"), "TGT-abcdef");
    // Cookie values are secrets from now on.
    std::string text = "session sess-12345 and TGT-abcdef";
    // Works on the string in place. Nothing in this test registers the values with the masker, so
    // storing the cookies must have done it.
    KORSecretMasker::Apply(text);
    EXPECT_EQ(text.find("sess-12345"), std::string::npos);
    EXPECT_EQ(text.find("TGT-abcdef"), std::string::npos);

    ASSERT_EQ(client.Get(http.Url("/session"), response), S_OK);
    EXPECT_EQ(response.status, 200);
    {
        std::lock_guard guard(lock);
        EXPECT_NE(lastCookie.find("CASTGC=TGT-abcdef"), std::string::npos) << lastCookie;
    }

    // A request that opts out sends none.
    KORHttpRequest bare;
    bare.url = http.Url("/session");
    bare.use_cookies = false;
    ASSERT_EQ(client.Perform(bare, response), S_OK);
    EXPECT_EQ(response.status, 401);

    KORHttpRequest logout;
    logout.method = "POST";
    logout.url = http.Url("/logout");
    ASSERT_EQ(client.Perform(logout, response), S_OK);
    EXPECT_FALSE(KORSysSetCookie::Contains("PLMSESSION"));
    EXPECT_FALSE(KORSysSetCookie::Contains("CASTGC"));
    EXPECT_EQ(KORSysSetCookie::Count(), 0u);

    ASSERT_EQ(client.Get(http.Url("/session"), response), S_OK);
    EXPECT_EQ(response.status, 401);
    {
        std::lock_guard guard(lock);
        // With the store emptied, the header is missing altogether; get_header_value gives an
        // empty string for a header that is not there.
        EXPECT_EQ(lastCookie, "");
    }

    // A cookie set by hand goes to its host.
    ASSERT_EQ(KORSysSetCookie::Set("PLMSESSION", "sess-12345", "127.0.0.1"), S_OK);
    ASSERT_EQ(client.Get(http.Url("/session"), response), S_OK);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(KORSysSetCookie::Remove("PLMSESSION"), S_OK);
    // Removing something that is not there is no error: S_FALSE still counts as success but tells
    // the caller that nothing was removed.
    EXPECT_EQ(KORSysSetCookie::Remove("PLMSESSION"), S_FALSE);
}

TEST_F(HttpClientTest, ConnectRefusedFailsQuicklyWithAClearText) {
    const int port = LoopbackSocket::ClosedPort();
    ASSERT_GT(port, 0);
    KORHttpResponse response;
    const auto started = std::chrono::steady_clock::now();
    const HRESULT hr = client.Get(
        "http://127.0.0.1:" + std::to_string(port) + "/plmcsa/alive?ticket=QUERYSECRET", response);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(hr, E_FAIL);
    // Set below the connect limit of 2000 ms, so a pass shows that the refusal was reported as
    // such and not waited out.
    EXPECT_LT(elapsed, 1500ms);
    // No answer arrived, so the status is 0. That sets this case apart from an HTTP error, where
    // the call succeeds and the status is filled in.
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error_text.IsEmpty());
    EXPECT_TRUE(response.error_text.ToLower().Contains("connect")) << response.error_text.str();
    // The URL may be quoted in an error text, but not its query, since tickets travel there and
    // error texts end up in logs.
    EXPECT_FALSE(response.error_text.Contains("QUERYSECRET"));
}

TEST_F(HttpClientTest, OverallTimeoutEndsASlowAnswer) {
    Gate gate;
    TestHttpServer http;
    http.server.Get("/slow", [&gate](const httplib::Request&, httplib::Response& res) {
        // Ten times the client's limit of 300 ms. If the client did not give up by itself, the
        // elapsed time would come close to 3000 ms and break the upper bound.
        gate.WaitFor(3000ms);
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(http.Start());

    KORHttpRequest request;
    request.url = http.Url("/slow");
    // Set on the request, it wins over the 5000 ms of the client's settings for this one call.
    request.timeout_ms = 300;
    KORHttpResponse response;
    const auto started = std::chrono::steady_clock::now();
    const HRESULT hr = client.Perform(request, response);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Opened as soon as the time is taken and before the checks, so the handler finishes and the
    // server can stop without sitting out the rest of the 3000 ms.
    gate.Open();
    EXPECT_EQ(hr, E_PLMCSA_TIMEOUT);
    // The lower bound shows that the call waited for its limit and did not fail early for another
    // reason. It sits 50 ms under the limit to leave room for coarse timers.
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 1000ms);
    EXPECT_TRUE(response.error_text.Contains("timed out")) << response.error_text.str();
}

TEST_F(HttpClientTest, StalledTransferEndsAtTheLowSpeedLimit) {
    Gate gate;
    TestHttpServer http;
    http.server.Get("/stall", [&gate](const httplib::Request&, httplib::Response& res) {
        // The server announces 100000 bytes, sends 100 and then goes quiet. The provider is called
        // again with the offset reached, so the second call arrives with 100, waits at the gate
        // and returns false to end the response.
        res.set_content_provider(100000, "application/octet-stream",
                                 [&gate](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         const std::string part(100, 's');
                                         return sink.write(part.data(), part.size());
                                     }
                                     gate.WaitFor(3000ms);
                                     return false;
                                 });
    });
    ASSERT_TRUE(http.Start());

    KORHttpSettings settings = TestSettings();
    // Fewer than 1000 bytes a second, kept up for one second, counts as stalled. The overall limit
    // remains 5000 ms, so ending in under 2500 ms with the same timeout code can only come from
    // this rule.
    settings.low_speed_limit_bytes = 1000;
    settings.low_speed_time_s = 1;
    KORHttpResponse response;
    const auto started = std::chrono::steady_clock::now();
    const HRESULT hr = KORHttpClient(settings).Get(http.Url("/stall"), response);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    gate.Open();
    EXPECT_EQ(hr, E_PLMCSA_TIMEOUT) << response.error_text.str();
    EXPECT_LT(elapsed, 2500ms);
}

TEST_F(HttpClientTest, ServerClosingMidBodyIsAFailure) {
    TestHttpServer http;
    http.server.Get("/short", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         const std::string part(100, 'x');
                                         sink.write(part.data(), part.size());
                                         return true;
                                     }
                                     return false; // drops the connection with 900 bytes owed
                                 });
    });
    ASSERT_TRUE(http.Start());

    KORHttpResponse response;
    // The announced length is what exposes the loss: 100 of 1000 bytes arrived, so the call fails
    // even though the server had already sent a good status.
    EXPECT_EQ(client.Get(http.Url("/short"), response), E_FAIL);
    EXPECT_FALSE(response.error_text.IsEmpty());

    // A download that breaks leaves no file behind, and an older file of the name as it was.
    const std::string path = TempPath("partial.bin");
    KORHttpRequest request;
    request.url = http.Url("/short");
    request.download_file = path;
    EXPECT_EQ(client.Perform(request, response), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(path));
    { std::ofstream(path, std::ios::binary) << "the older file"; }
    EXPECT_EQ(client.Perform(request, response), E_FAIL);
    // The old content survives because the target is not touched until the new body is complete.
    // Writing straight into it would have left 100 bytes of 'x' here.
    EXPECT_EQ(ReadFile(path), "the older file");
    std::size_t entries = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        // Counts the names that begin with a dot followed by the target's own name. The process id
        // is part of that name, so files of other test processes in the shared directory are not
        // counted.
        entries += entry.path().filename().string().starts_with(
                       "." + std::filesystem::path(path).filename().string())
                       ? 1
                       : 0;
    }
    EXPECT_EQ(entries, 0u) << "no temporary file left";
    std::filesystem::remove(path);
}

TEST_F(HttpClientTest, BodyLargerThanTheCapFails) {
    const std::string big = Pattern(10000);
    TestHttpServer http;
    http.server.Get("/big", [&big](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    ASSERT_TRUE(http.Start());

    KORHttpRequest request;
    request.url = http.Url("/big");
    // 10000 bytes against a cap of 1000 must fail, and the same answer under a cap of 20000 must
    // pass, so it is the cap and not the answer that decides.
    request.max_body_bytes = 1000;
    KORHttpResponse response;
    EXPECT_EQ(client.Perform(request, response), E_FAIL);
    EXPECT_TRUE(response.error_text.Contains("limit")) << response.error_text.str();

    request.max_body_bytes = 20000;
    ASSERT_EQ(client.Perform(request, response), S_OK);
    EXPECT_EQ(response.body.size(), 10000u);

    // The cap is for memory only; a sink takes everything.
    std::string streamed;
    // Put back to the value that failed above, so that the success below is owed to the sink
    // alone.
    request.max_body_bytes = 1000;
    request.sink = [&streamed](std::string_view data) {
        streamed.append(data);
        // Returning true asks for more data.
        return true;
    };
    ASSERT_EQ(client.Perform(request, response), S_OK);
    EXPECT_TRUE(streamed == big);
    EXPECT_TRUE(response.body.empty());
}

// An answer of announced length is received into room of that length (a large answer grown by
// doubling would hold up to twice its size); one sent in chunks grows as it comes. Either way
// the body is the bytes sent.
TEST_F(HttpClientTest, BodiesArriveWholeInRoomOfTheirAnnouncedLength) {
    struct Case {
        std::size_t size;
        bool chunked;
    };
    // One byte is the smallest body there is; 3'000'001 is large and not a multiple of any buffer
    // size in use here. The sizes 1 and 3'000'001 run both ways, so the two paths can be compared
    // on equal data.
    const Case cases[] = {{1, false}, {4096, false},   {3'000'001, false},
                          {1, true},  {100'000, true}, {3'000'001, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : " announced"));
        const std::string data = Pattern(c.size);
        TestHttpServer http;
        http.server.Get("/data", [&](const httplib::Request&, httplib::Response& res) {
            if (!c.chunked) {
                res.set_content(data, "application/octet-stream");
                return;
            }
            res.set_chunked_content_provider(
                "application/octet-stream", [&data](std::size_t offset, httplib::DataSink& sink) {
                    // Sends at most 64 KiB a call, so 100000 bytes go out as 65536 and then 34464.
                    // The offset is the number of bytes sent so far.
                    const std::size_t piece = std::min<std::size_t>(65536, data.size() - offset);
                    sink.write(data.data() + offset, piece);
                    if (offset + piece == data.size()) {
                        // A chunked answer has no length, so the end must be signalled. It is done
                        // in the call that sends the last piece, and so the provider is not called
                        // again with nothing left to send.
                        sink.done();
                    }
                    return true;
                });
        });
        ASSERT_TRUE(http.Start());
        KORHttpResponse response;
        ASSERT_EQ(client.Get(http.Url("/data"), response), S_OK) << response.error_text.str();
        EXPECT_TRUE(response.body == data);
        if (!c.chunked) {
            // Allows a quarter more than the size, plus 64 bytes so that the space a short string
            // holds anyway does not fail the one byte case. For 3000001 bytes the bound is
            // 3750065, while doubling through powers of two would end at 4194304 and be caught.
            EXPECT_LT(response.body.capacity(), c.size + c.size / 4 + 64);
        }
    }
}

TEST_F(HttpClientTest, StreamsIntoAFileAndKeepsErrorBodiesInMemory) {
    const std::string big = Pattern(300000);
    TestHttpServer http;
    http.server.Get("/file", [&big](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    http.server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "application/octet-stream");
    });
    http.server.Get("/denied", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content("ticket expired", "text/plain");
    });
    ASSERT_TRUE(http.Start());

    const std::string path = TempPath("download.bin");
    KORHttpRequest request;
    request.url = http.Url("/file");
    request.download_file = path;
    std::int64_t lastDone = 0;
    std::int64_t lastTotal = 0;
    request.progress = [&](std::int64_t done, std::int64_t total) {
        // Keeps just the latest call, so the checks below see the final report: everything done,
        // and a total equal to the announced length.
        lastDone = done;
        lastTotal = total;
    };
    KORHttpResponse response;
    ASSERT_EQ(client.Perform(request, response), S_OK) << response.error_text.str();
    EXPECT_TRUE(ReadFile(path) == big);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(response.bytes_received, 300000);
    EXPECT_EQ(lastDone, 300000);
    EXPECT_EQ(lastTotal, 300000);

    request.url = http.Url("/empty");
    request.progress = nullptr;
    ASSERT_EQ(client.Perform(request, response), S_OK);
    // An empty answer is still a complete download. The 300000 bytes from before must be replaced
    // by an empty file, not left in place because no data came.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // The file has to go before the next request, as its absence afterwards is the proof that a
    // refused download does not create one.
    std::filesystem::remove(path);

    // The request still names a download file. With an error status the body goes to memory
    // instead, where the caller can read the reason, and the call remains S_OK because the server
    // did answer.
    request.url = http.Url("/denied");
    ASSERT_EQ(client.Perform(request, response), S_OK);
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(response.body, "ticket expired");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(HttpClientTest, CrLfAndNulNeverReachAHeader) {
    // Counts the requests that reach the server. It stays at zero through all the refusals below,
    // which shows that they happen before anything is sent. It is atomic because handlers run on
    // server threads.
    std::atomic<int> hits{0};
    TestHttpServer http;
    http.server.Get("/x", [&hits](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("ok", "text/plain");
    });
    http.server.Post("/x", [&hits](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(http.Start());

    KORHttpHeaders headers;
    // A line break in a value would end the header and start another one of the value's choosing.
    // Add refuses the whole header instead of cutting it, so the size stays 0.
    EXPECT_EQ(headers.Add("X-Test", "a\r\nX-Injected: 1"), E_INVALIDARG);
    EXPECT_EQ(headers.Size(), 0u);
    KORHttpResponse response;
    // The header set is empty now, yet the request is refused. The failed Add is remembered, so a
    // caller who ignored its result does not send a request that lacks a header it meant to have.
    EXPECT_EQ(client.Get(http.Url("/x"), response, headers), E_INVALIDARG);
    EXPECT_FALSE(response.error_text.IsEmpty());

    KORHttpHeaders lf;
    EXPECT_EQ(lf.Add("X-Test", "a\nb"), E_INVALIDARG);
    EXPECT_EQ(client.Get(http.Url("/x"), response, lf), E_INVALIDARG);
    KORHttpHeaders nul;
    // The length is passed because a plain literal would be cut at the NUL, and the value tested
    // would be a harmless "a".
    EXPECT_EQ(nul.Add("X-Test", KORUnicodeString(std::string("a\0b", 3))), E_INVALIDARG);
    KORHttpHeaders name;
    EXPECT_EQ(name.Add("X-Bad\r\nName", "v"), E_INVALIDARG);
    EXPECT_EQ(name.Add("X Bad", "v"), E_INVALIDARG);
    EXPECT_EQ(name.Add("", "v"), E_INVALIDARG);

    EXPECT_EQ(client.Get(http.Url("/x?a=b\r\nX-Injected: 1"), response), E_INVALIDARG);
    // Part names and types are written into header lines inside the multipart body, so they follow
    // the same rule as request headers. Cookie names and values below do too, since they end up in
    // the Cookie header.
    EXPECT_EQ(client.Post(http.Url("/x"), {KORHttpFormPart::Text("bad\r\nname", "v")}, response),
              E_INVALIDARG);
    EXPECT_EQ(client.Post(http.Url("/x"),
                          {KORHttpFormPart::Text("n", "v", "text/plain\r\nX-Injected: 1")},
                          response),
              E_INVALIDARG);
    EXPECT_EQ(KORSysSetCookie::Set("A", "b\r\nX-Injected: 1", "127.0.0.1"), E_INVALIDARG);
    EXPECT_EQ(KORSysSetCookie::Set("A\n", "b", "127.0.0.1"), E_INVALIDARG);
    EXPECT_EQ(hits.load(), 0);

    // A value part may hold anything: it is a body, not a header.
    EXPECT_EQ(client.Post(http.Url("/x"), {KORHttpFormPart::Text("n", "line1\r\nline2")}, response),
              S_OK);
    // Exactly one: the post just above. The refused calls before it have not arrived late either.
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(HttpClientTest, CancelStopsAFlowingTransfer) {
    TestHttpServer http;
    http.server.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t offset, httplib::DataSink& sink) {
                                             // 1000 bytes every 10 ms until the offset passes
                                             // 400000 makes at least four seconds of transfer. The
                                             // 2000 ms bound below can therefore be met only by
                                             // stopping early.
                                             std::this_thread::sleep_for(10ms);
                                             if (offset > 400000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const std::string chunk(1000, 'c');
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    });
    ASSERT_TRUE(http.Start());

    // A plain integer shared by the sink and the cancel check, which works as long as both are
    // called in turn on the thread that runs Perform.
    std::int64_t received = 0;
    KORHttpRequest request;
    request.url = http.Url("/stream");
    request.sink = [&received](std::string_view data) {
        received += static_cast<std::int64_t>(data.size());
        return true;
    };
    // True once three chunks of 1000 bytes have come in, so the transfer is known to be flowing
    // when it is stopped.
    request.cancel = [&received] { return received >= 3000; };
    KORHttpResponse response;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Perform(request, response), E_PLMCSA_CANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
    EXPECT_LT(received, 400000);
    EXPECT_TRUE(response.error_text.Contains("cancel")) << response.error_text.str();
}

TEST_F(HttpClientTest, CancelStopsAWaitForASilentServer) {
    Gate gate;
    TestHttpServer http;
    http.server.Get("/silent", [&gate](const httplib::Request&, httplib::Response& res) {
        gate.WaitFor(3000ms);
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(http.Start());

    // Written by the canceller thread while the request polls it, hence atomic.
    std::atomic<bool> stop{false};
    std::thread canceller([&stop] {
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    KORHttpRequest request;
    request.url = http.Url("/silent");
    // No data arrives here to trigger a check, so the client has to ask this function from time to
    // time while it waits.
    request.cancel = [&stop] { return stop.load(); };
    KORHttpResponse response;
    const auto started = std::chrono::steady_clock::now();
    const HRESULT hr = client.Perform(request, response);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Joined before any check. No ASSERT stands between starting the thread and this line, because
    // leaving the test with the thread still joinable would end the process.
    canceller.join();
    gate.Open();
    EXPECT_EQ(hr, E_PLMCSA_CANCELLED);
    // The flag is raised after 100 ms, which leaves the client about half a second to notice it.
    // The handler would stay silent for 3000 ms.
    EXPECT_LT(elapsed, 600ms);
}

TEST_F(HttpClientTest, ConnectionIsReused) {
    TestHttpServer http;
    http.server.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
        // Answers with the port the client connected from. A new connection normally gets a new
        // source port, so equal bodies mean that both requests used one connection.
        res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    ASSERT_TRUE(http.Start(true));

    KORHttpResponse first;
    KORHttpResponse second;
    ASSERT_EQ(client.Get(http.Url("/port"), first), S_OK);
    // A second client object on purpose: the kept connections are shared between clients, so
    // creating one for a single call does not cost a new connection.
    ASSERT_EQ(KORHttpClient(TestSettings()).Get(http.Url("/port"), second), S_OK);
    EXPECT_EQ(first.body, second.body);
    // Closes the pooled connection so the server stops at once.
    KORHttpHeaders close;
    ASSERT_EQ(close.Add("Connection", "close"), S_OK);
    ASSERT_EQ(client.Get(http.Url("/port"), second, close), S_OK);
}

TEST_F(HttpClientTest, ConcurrentRequestsFromSeveralThreads) {
    TestHttpServer http;
    http.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        // Sends back the id and the cookies of the request, so an answer handed to the wrong
        // thread, or a request with missing cookies, can be seen from the body alone.
        res.set_content(req.get_file_value("id").content + ":" + req.get_header_value("Cookie"),
                        "text/plain");
    });
    ASSERT_TRUE(http.Start(true));
    ASSERT_EQ(KORSysSetCookie::Set("PLMSESSION", "shared-session", "127.0.0.1"), S_OK);

    constexpr int kThreads = 6;
    constexpr int kRequests = 15;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&, t] {
            KORHttpClient own(TestSettings());
            for (int i = 0; i < kRequests; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                // Odd rounds use the thread's own client and even rounds the one shared by all six
                // threads, so both ways of use run at the same time.
                const KORHttpClient& use = (i % 2) ? own : client;
                KORHttpHeaders headers;
                // The last request of each thread asks for its connection to be closed, so that
                // open connections do not hold up the server when it stops.
                if (i == kRequests - 1) {
                    headers.Add("Connection", "close");
                }
                KORHttpResponse response;
                const HRESULT hr = use.Post(http.Url("/echo"), {KORHttpFormPart::Text("id", id)},
                                            response, headers);
                // Each thread writes a cookie name of its own, such as T2, so reading it back must
                // give the value just set even while the others change the store. The store is
                // written here while other threads' requests read it.
                KORSysSetCookie::Set("T" + std::to_string(t), id, "127.0.0.1");
                if (hr == S_OK && response.status == 200 && response.body.starts_with(id + ":") &&
                    response.body.find("PLMSESSION=shared-session") != std::string::npos &&
                    KORSysSetCookie::Get("T" + std::to_string(t)).str() == id) {
                    // Counted only if the result, the status, the echoed id, the shared cookie and
                    // the thread's own cookie are all right. One total of 6 * 15 = 90 is then
                    // checked after the threads have been joined.
                    ++good;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good.load(), kThreads * kRequests);
}

TEST_F(HttpClientTest, TraceShowsNoQueryCookieOrAuthorization) {
    TestHttpServer http;
    http.server.Get("/path/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "PLMSESSION=answer-cookie-4242; Path=/");
        res.set_content("secret body text", "text/plain");
    });
    ASSERT_TRUE(http.Start());
    ASSERT_EQ(KORSysSetCookie::Set("CASTGC", "cookie-secret-777", "127.0.0.1"), S_OK);

    KORTraceSink::CaptureForTest(true);
    KORHttpHeaders headers;
    ASSERT_EQ(headers.Add("Authorization", "Bearer auth-secret-999"), S_OK);
    KORHttpResponse response;
    const HRESULT hr = client.Get(http.Url("/path/file?__fcs__jobTicket=TICKETSECRET42&file=a.prt"),
                                  response, headers);
    // The trace is taken and capturing switched off before the result is checked, so a failed
    // request does not leave capturing on for later tests.
    const std::string trace = KORTraceSink::TakeCaptured();
    KORTraceSink::CaptureForTest(false);

    ASSERT_EQ(hr, S_OK);
    // These three must be present. They show that the request was traced at all; an empty trace
    // would pass the checks for absence that follow.
    EXPECT_NE(trace.find("/path/file"), std::string::npos) << trace;
    EXPECT_NE(trace.find("200"), std::string::npos) << trace;
    EXPECT_NE(trace.find("TAVPLMCSAPCS"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("TICKETSECRET42"), std::string::npos) << trace;
    // Not even the parameter's name may appear: the query is left out as a whole instead of having
    // its value masked.
    EXPECT_EQ(trace.find("jobTicket"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("cookie-secret-777"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("answer-cookie-4242"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("auth-secret-999"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("secret body text"), std::string::npos) << trace;
}

TEST_F(HttpClientTest, DefaultSettingsAreProcessWide) {
    // The defaults outlive this test, so they are saved here and put back at the end. The checks
    // in between use EXPECT, which carries on after a failure, so the restoring line is still
    // reached.
    const KORHttpSettings saved = KORHttpClient::GetDefaultSettings();
    KORHttpSettings changed = saved;
    changed.timeout_ms = 1234;
    KORHttpClient::SetDefaultSettings(changed);
    // A client built without settings takes the defaults of that moment; the fixture's client was
    // given its own.
    EXPECT_EQ(KORHttpClient().GetSettings().timeout_ms, 1234);
    KORHttpClient::SetDefaultSettings(saved);
    EXPECT_EQ(KORHttpClient().GetSettings().timeout_ms, saved.timeout_ms);
}

TEST_F(HttpClientTest, MalformedRequestsAreRefused) {
    KORHttpResponse response;
    EXPECT_EQ(client.Get("ftp://127.0.0.1/x", response), E_INVALIDARG);
    EXPECT_EQ(client.Get("", response), E_INVALIDARG);
    KORHttpRequest request;
    // A connection attempt that fails gives E_FAIL, so E_INVALIDARG below shows that the request
    // was turned down before connecting.
    request.url = "http://127.0.0.1:1/x";
    request.body = "not for a GET";
    EXPECT_EQ(client.Perform(request, response), E_INVALIDARG);
    // A space in the method would split the request line in the wrong place, so the method must be
    // a single word.
    request.method = "PO ST";
    EXPECT_EQ(client.Perform(request, response), E_INVALIDARG);
}

} // namespace

namespace {

// Reads from a socket until the end of a request's header; "" when the peer goes away.
std::string ReadHeader(int fd) {
    std::string data;
    char byte = 0;
    while (data.find("\r\n\r\n") == std::string::npos) {
        // Reads one byte at a time so that it stops exactly after the blank line. A larger read
        // could swallow the start of the body, which the callers expect to find still in the
        // socket or want to leave unread.
        if (::recv(fd, &byte, 1, 0) != 1) {
            return std::string();
        }
        data += byte;
    }
    return data;
}

// Good enough for the header of the client under test: the name must be spelled exactly so. The 16
// skips "Content-Length: ", and stoul stops at the line end, so "Content-Length: 5" gives 5.
// Without the header the length is taken as 0.
std::size_t ContentLength(const std::string& header) {
    const auto at = header.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::stoul(header.substr(at + 16));
}

void SendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // send may accept only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise the signal would end the whole test
        // process. On an error the rest is dropped without a report.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

// A server closes a pooled connection just as the next request goes out on it: the request
// never arrived whole, so the client sends it once more on a new connection.
TEST_F(HttpClientTest, ARequestCutOffOnAPooledConnectionIsSentAgainOnANewOne) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so the system picks a free one at bind; getsockname then reads it
    // back for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the server thread does, so the client can connect even if the thread
    // has not reached accept yet.
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    std::atomic<int> connections{0};
    // Has no lock: the server thread writes it, and the test reads it only after joining that
    // thread.
    std::string received;
    std::thread server([&] {
        // First connection: answer the first request and keep the connection open; on the
        // second request read its header only, then reset the connection.
        const int first = ::accept(listener, nullptr, nullptr);
        ++connections;
        if (ReadHeader(first).empty()) {
            ::close(first);
            return;
        }
        // The announced length tells the client where the answer ends without closing, so the
        // connection goes into the pool and is picked for the next request.
        SendAll(first, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
        // Takes the header of the second request and leaves its body unread, so the client is
        // still sending when the connection goes away.
        ReadHeader(first);
        // Lingering switched on with a time of zero makes close send a reset and drop pending data
        // instead of shutting down in order. The client's writing then fails at once.
        linger reset{1, 0};
        ::setsockopt(first, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(first);
        // Second connection: the whole request, answered.
        const int second = ::accept(listener, nullptr, nullptr);
        ++connections;
        const std::string header = ReadHeader(second);
        // Sized from the announced length, then filled piece by piece, since a single recv returns
        // only what has arrived so far.
        std::string body(ContentLength(header), '\0');
        std::size_t got = 0;
        while (got < body.size()) {
            const ssize_t n = ::recv(second, body.data() + got, body.size() - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        // If the connection ended early, only the bytes that came are kept, so the comparison
        // fails and the printed size tells how far it got.
        body.resize(got);
        received = body;
        SendAll(second, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nagain");
        ::close(second);
    });

    KORHttpResponse response;
    ASSERT_EQ(client.Get(url + "/first", response), S_OK);
    EXPECT_EQ(response.body, "first");

    // Larger than the socket buffers, so the reset arrives while the body is still going out.
    const std::string payload = Pattern(32 * 1024 * 1024);
    KORHttpRequest request;
    request.method = "POST";
    request.url = url + "/second";
    request.body = payload;
    EXPECT_EQ(client.Perform(request, response), S_OK) << response.error_text.str();
    EXPECT_EQ(response.body, "again");
    // After the join the server thread is finished, so its results can be read without a lock.
    server.join();
    ::close(listener);
    // Two shows both halves of the behaviour: the second request first went out on the kept
    // connection, and the repeat opened a new one.
    EXPECT_EQ(connections.load(), 2);
    EXPECT_TRUE(received == payload) << received.size();
}
