/*
 * Pins down the bytes a multipart/form-data body gives, whether its contents come from strings,
 * files or a source that makes them while it is read. Tests fill a request, call Prepare, then
 * drain the body with ReadAll and compare sizes, text and errors, with Part building the expected
 * bytes. Failure cases separate what Prepare refuses from what shows once reading has begun. The
 * last test sends 300 files through the client to a local server.
 */
#include "net/KORHttpMultipartBody.h"

#include "TestHttpServer.h"
#include "net/KORHttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace {

class MultipartBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps tests running at the same time out of each other's
        // directory.
        m_dir = std::filesystem::temp_directory_path() /
                ("plmcsa_multipart_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string File(const std::string& name, const std::string& content) {
        const std::string path = (m_dir / name).string();
        // The unnamed stream closes at the end of this statement, so the content is in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path m_dir;
};

// Reads the whole body in pieces of `piece` bytes.
std::string ReadAll(KORHttpMultipartBody& body, std::size_t piece, bool& failed) {
    std::string out;
    std::string buffer(piece, '\0');
    failed = false;
    for (;;) {
        const std::size_t n = body.Read(buffer.data(), piece);
        // Failed is a marker, not a length, so it has to be caught before the append. The bytes
        // read before it are still returned.
        if (n == KORHttpMultipartBody::Failed) {
            failed = true;
            return out;
        }
        if (n == 0) {
            return out;
        }
        out.append(buffer, 0, n);
    }
}

// An empty type leaves the Content-Type line out altogether. The line break after the content
// belongs to the delimiter that follows, not to the content.
std::string Part(const std::string& boundary, const std::string& disposition,
                 const std::string& type, const std::string& content) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n" +
           (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + content + "\r\n";
}

TEST_F(MultipartBodyTest, BytesAreTheDelimitedPartsWhateverThePieceSize) {
    const std::string a = File("a.prt", "first file");
    const std::string b = File("b.xml", std::string(10000, 'b'));
    const std::string c = File("c", "");
    const std::string big(70000, 'v');
    KORHttpRequest request;
    request.parts.push_back(KORHttpFormPart::Text("alpha", "one"));
    request.parts.push_back(KORHttpFormPart::Text("plain", "two", ""));
    request.parts.push_back(KORHttpFormPart::Text("__body", "", "", "Request.xml"));
    // The content goes through borrowed_value, with value left empty. No type is given, yet
    // application/xml is expected for the .xml filename; "plain" above, with neither type nor
    // filename, gets no Content-Type line.
    request.parts.back().borrowed_value = big;
    request.parts.push_back(KORHttpFormPart::File("doc", b, ""));
    request.parts.push_back(KORHttpFormPart::File("q\"uote", a, "x/y", "n\"ame.prt"));
    request.file_parts.name = "file";
    // Three paths but two filenames: the empty second entry and the absent third both fall back to
    // the path's last component, b.xml and c. The file c is empty, so its part has headers and no
    // content.
    request.file_parts.paths = {a, b, c};
    request.file_parts.filenames = {"stored-a.prt", ""};

    KORHttpMultipartBody body;
    std::string cause;
    ASSERT_EQ(body.Prepare(request, cause), S_OK) << cause;
    const std::string& k = body.GetBoundary();
    EXPECT_EQ(body.GetContentType(), "multipart/form-data; boundary=" + k);
    // The entries of parts come first, then file_parts in path order, then the closing delimiter.
    // A double quote in a name is written as %22, since a bare one would end the quoted value.
    const std::string expected =
        Part(k, "name=\"alpha\"", "text/plain; charset=UTF-8", "one") +
        Part(k, "name=\"plain\"", "", "two") +
        Part(k, "name=\"__body\"; filename=\"Request.xml\"", "application/xml", big) +
        Part(k, "name=\"doc\"; filename=\"b.xml\"", "application/xml", std::string(10000, 'b')) +
        Part(k, "name=\"q%22uote\"; filename=\"n%22ame.prt\"", "x/y", "first file") +
        Part(k, "name=\"file\"; filename=\"stored-a.prt\"", "application/octet-stream",
             "first file") +
        Part(k, "name=\"file\"; filename=\"b.xml\"", "application/xml", std::string(10000, 'b')) +
        Part(k, "name=\"file\"; filename=\"c\"", "application/octet-stream", "") + "--" + k +
        "--\r\n";
    EXPECT_EQ(body.GetSize(), static_cast<std::int64_t>(expected.size()));
    // One-byte pieces cut through the delimiters and headers, while 1000000 is more than the whole
    // body of a little over 90000 bytes.
    for (const std::size_t piece : {1u, 7u, 4096u, 1000000u}) {
        SCOPED_TRACE(piece);
        body.Rewind();
        bool failed = false;
        EXPECT_TRUE(ReadAll(body, piece, failed) == expected);
        EXPECT_FALSE(failed);
    }
}

// A content made while it is read: `text` in pieces of `piece` bytes, failing after `failAt`
// bytes (npos: never), ending early after `endAt` bytes (npos: at its end).
class PieceSource : public KORHttpBodySource {
public:
    PieceSource(std::string text, std::size_t piece, std::size_t failAt = std::string::npos,
                std::size_t endAt = std::string::npos)
        : m_text(std::move(text)), m_piece(piece), m_failAt(failAt), m_endAt(endAt) {}
    // Reports the full length even when m_failAt or m_endAt stops the content sooner; the failure
    // cases rest on that gap.
    std::int64_t GetSize() const override { return static_cast<std::int64_t>(m_text.size()); }
    void Rewind() override {
        m_at = 0;
        ++rewinds;
    }
    std::size_t Read(char* buffer, std::size_t size) override {
        if (m_at >= m_failAt) {
            return Failed;
        }
        // npos is the largest size_t, so an unset limit drops out of the minimum. With pieces of
        // 1000 and a large enough buffer, failAt 5000 gives five full reads and then Failed, while
        // endAt 5000 gives five and then 0. m_at never passes end, so the subtraction below cannot
        // wrap.
        const std::size_t end = std::min({m_text.size(), m_endAt, m_failAt});
        const std::size_t count = std::min({size, m_piece, end - m_at});
        std::memcpy(buffer, m_text.data() + m_at, count);
        m_at += count;
        return count;
    }
    std::string GetError() const override { return "the made content broke"; }

    int rewinds = 0;

private:
    std::string m_text;
    std::size_t m_piece;
    std::size_t m_failAt;
    std::size_t m_endAt;
    std::size_t m_at = 0;
};

TEST_F(MultipartBodyTest, AMadeContentIsSentAsTheSameValueWouldBe) {
    const std::string big(100000, 'm');
    for (const std::size_t made : {1u, 5u, 65536u}) {
        SCOPED_TRACE(made);
        PieceSource source(big, made);
        KORHttpRequest asValue;
        asValue.parts.push_back(KORHttpFormPart::Text("alpha", "one"));
        asValue.parts.push_back(
            KORHttpFormPart::Text("__body", big, "application/json", "Request.json"));
        asValue.parts.push_back(KORHttpFormPart::Text("__bodyformat", "json"));
        // The same request but for part 1, whose value gives way to the source. The part holds the
        // address of a local object, so source must outlive the reads of body.
        KORHttpRequest asMade = asValue;
        asMade.parts[1].value.clear();
        asMade.parts[1].source = &source;

        KORHttpMultipartBody expected;
        KORHttpMultipartBody body;
        std::string cause;
        ASSERT_EQ(expected.Prepare(asValue, cause), S_OK) << cause;
        ASSERT_EQ(body.Prepare(asMade, cause), S_OK) << cause;
        EXPECT_EQ(body.GetSize(), expected.GetSize());
        // The boundaries are drawn per body: the same bytes but for them.
        const auto unbounded = [](std::string text, const std::string& boundary) {
            for (std::size_t at = text.find(boundary); at != std::string::npos;
                 at = text.find(boundary, at)) {
                text.replace(at, boundary.size(), "BOUNDARY");
            }
            return text;
        };
        bool failed = false;
        const std::string want = unbounded(ReadAll(expected, 4096, failed), expected.GetBoundary());
        for (const std::size_t piece : {1u, 7u, 4096u, 1000000u}) {
            SCOPED_TRACE(piece);
            body.Rewind(); // sent again: made again from its first byte
            const std::string sent = ReadAll(body, piece, failed);
            EXPECT_FALSE(failed) << body.GetError();
            EXPECT_TRUE(unbounded(sent, body.GetBoundary()) == want);
        }
        // The four piece sizes rewind the body four times, and each has to reach the source. A
        // higher count is allowed, so Prepare may rewind it too.
        EXPECT_GE(source.rewinds, 4);
    }
}

TEST_F(MultipartBodyTest, AMadeContentThatFailsOrEndsEarlyStopsTheBody) {
    struct Case {
        const char* name;
        std::size_t failAt;
        std::size_t endAt;
        const char* error;
    };
    const Case cases[] = {
        {"fails at once", 0, std::string::npos, "the made content broke"},
        {"fails mid-way", 5000, std::string::npos, "the made content broke"},
        {"ends early", std::string::npos, 5000, "did not give its size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceSource source(std::string(20000, 'x'), 1000, c.failAt, c.endAt);
        KORHttpRequest request;
        request.parts.push_back(KORHttpFormPart::Text("__body", "", "application/json"));
        request.parts.back().source = &source;
        KORHttpMultipartBody body;
        std::string cause;
        ASSERT_EQ(body.Prepare(request, cause), S_OK) << cause;
        bool failed = false;
        const std::string sent = ReadAll(body, 4096, failed);
        EXPECT_TRUE(failed);
        EXPECT_LT(sent.size(), static_cast<std::size_t>(body.GetSize()));
        // In the early end the source returns 0 with 15000 of its announced 20000 bytes still
        // owed. GetSize has already promised them, so the body must report a failure instead of
        // finishing short, and name the part.
        EXPECT_NE(body.GetError().find(c.error), std::string::npos) << body.GetError();
        EXPECT_NE(body.GetError().find("__body"), std::string::npos) << body.GetError();
    }
}

TEST_F(MultipartBodyTest, GivenSizesAreSentAndAShorterFileFails) {
    const std::string a = File("a.prt", "0123456789");
    KORHttpRequest request;
    request.file_parts.name = "file";
    request.file_parts.paths = {a};
    request.file_parts.sizes = {4};
    KORHttpMultipartBody body;
    std::string cause;
    ASSERT_EQ(body.Prepare(request, cause), S_OK);
    bool failed = false;
    const std::string sent = ReadAll(body, 64, failed);
    EXPECT_FALSE(failed);
    EXPECT_NE(sent.find("\r\n\r\n0123\r\n--"), std::string::npos); // cut to the given size
    EXPECT_EQ(body.GetSize(), static_cast<std::int64_t>(sent.size()));

    request.file_parts.sizes = {11};
    // The same body is prepared again without a Rewind, so Prepare must also reset the finished
    // read. Asking for 11 bytes of a 10-byte file passes here and fails at the read.
    ASSERT_EQ(body.Prepare(request, cause), S_OK);
    ReadAll(body, 64, failed);
    EXPECT_TRUE(failed);
    EXPECT_NE(body.GetError().find("became shorter"), std::string::npos) << body.GetError();

    std::filesystem::remove(a);
    request.file_parts.sizes = {10};
    ASSERT_EQ(body.Prepare(request, cause), S_OK); // given sizes: not measured again
    ReadAll(body, 64, failed);
    EXPECT_TRUE(failed);
    EXPECT_NE(body.GetError().find("cannot be read"), std::string::npos) << body.GetError();
}

TEST_F(MultipartBodyTest, AFileThatIsNotThereFailsPrepare) {
    for (const bool asPart : {true, false}) {
        KORHttpRequest request;
        const std::string missing = (m_dir / "missing.prt").string();
        if (asPart) {
            request.parts.push_back(KORHttpFormPart::File("f", missing));
        } else {
            request.file_parts.name = "file";
            request.file_parts.paths = {missing};
        }
        KORHttpMultipartBody body;
        std::string cause;
        // With no sizes given Prepare has to measure the file, so a missing one is refused before
        // any read, and the reason comes through cause, not GetError.
        EXPECT_EQ(body.Prepare(request, cause), E_INVALIDARG);
        EXPECT_NE(cause.find("cannot be read"), std::string::npos) << cause;
    }
}

TEST_F(MultipartBodyTest, ManyFilePartsArriveInOrderThroughTheClient) {
    // The handler fills these on a server thread while the test reads them, hence the lock.
    // Declared before the server, they are destroyed after it.
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> received; // filename, content
    std::vector<std::string> names;
    TestHttpServer http;
    http.server.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock);
        received.clear();
        names.clear();
        // files is a multimap: it sorts by name but keeps entries of equal name in insertion
        // order, so the "file" entries can be checked against the order sent.
        for (const auto& [name, part] : req.files) {
            names.push_back(name);
            if (name == "file") {
                received.emplace_back(part.filename, part.content);
            }
        }
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(http.Start());

    KORHttpRequest request;
    request.method = "POST";
    request.url = http.Url("/upload");
    request.parts.push_back(KORHttpFormPart::Text("__fcs__jobTicket", "ticket"));
    request.file_parts.name = "file";
    request.file_parts.content_type = "application/octet-stream";
    std::vector<std::string> contents;
    for (int i = 0; i < 300; ++i) {
        // Lengths wrap at 5000 and letters at 26: file 0 is empty, file 135 has 4995 bytes and
        // file 136 has 32, so swapped neighbours show up.
        contents.push_back(std::string(static_cast<std::size_t>(i * 37 % 5000), 'a' + i % 26));
        request.file_parts.paths.Append(File("f" + std::to_string(i), contents.back()));
        request.file_parts.filenames.Append("stored-" + std::to_string(i) + ".prt");
    }
    for (const bool withSizes : {false, true}) {
        SCOPED_TRACE(withSizes);
        request.file_parts.sizes.clear();
        for (std::size_t i = 0; withSizes && i < contents.size(); ++i) {
            request.file_parts.sizes.push_back(static_cast<std::int64_t>(contents[i].size()));
        }
        KORHttpResponse response;
        ASSERT_EQ(KORHttpClient().Perform(request, response), S_OK) << response.error_text.str();
        ASSERT_EQ(response.status, 200);
        std::lock_guard guard(lock);
        ASSERT_EQ(received.size(), contents.size());
        EXPECT_EQ(names.size(), contents.size() + 1);
        // Parts of one name keep the order they came in.
        for (std::size_t i = 0; i < contents.size(); ++i) {
            EXPECT_EQ(received[i].first, "stored-" + std::to_string(i) + ".prt");
            EXPECT_TRUE(received[i].second == contents[i]) << i;
        }
    }

    // A file gone since it was measured: the request fails, saying which.
    std::filesystem::remove(request.file_parts.paths[150].str());
    KORHttpResponse response;
    // The sizes of the second pass are still in the request, so Prepare does not measure the file
    // again and the loss shows while the body is being read. With sizes empty, Prepare itself
    // would refuse the missing file, and this path would go untested.
    EXPECT_EQ(KORHttpClient().Perform(request, response), E_FAIL);
    EXPECT_NE(response.error_text.str().find("f150 cannot be read"), std::string::npos)
        << response.error_text.str();
}

} // namespace
