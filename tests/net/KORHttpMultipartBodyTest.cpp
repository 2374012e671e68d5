#include "net/KORHttpMultipartBody.h"

#include "TestHttpServer.h"
#include "net/KORHttpClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace {

class MultipartBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("plmcsa_multipart_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string File(const std::string& name, const std::string& content) {
        const std::string path = (m_dir / name).string();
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
    request.parts.back().borrowed_value = big;
    request.parts.push_back(KORHttpFormPart::File("doc", b, ""));
    request.parts.push_back(KORHttpFormPart::File("q\"uote", a, "x/y", "n\"ame.prt"));
    request.file_parts.name = "file";
    request.file_parts.paths = {a, b, c};
    request.file_parts.filenames = {"stored-a.prt", ""};

    KORHttpMultipartBody body;
    std::string cause;
    ASSERT_EQ(body.Prepare(request, cause), S_OK) << cause;
    const std::string& k = body.GetBoundary();
    EXPECT_EQ(body.GetContentType(), "multipart/form-data; boundary=" + k);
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
    for (const std::size_t piece : {1u, 7u, 4096u, 1000000u}) {
        SCOPED_TRACE(piece);
        body.Rewind();
        bool failed = false;
        EXPECT_TRUE(ReadAll(body, piece, failed) == expected);
        EXPECT_FALSE(failed);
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
        EXPECT_EQ(body.Prepare(request, cause), E_INVALIDARG);
        EXPECT_NE(cause.find("cannot be read"), std::string::npos) << cause;
    }
}

TEST_F(MultipartBodyTest, ManyFilePartsArriveInOrderThroughTheClient) {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> received; // filename, content
    std::vector<std::string> names;
    TestHttpServer http;
    http.server.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock);
        received.clear();
        names.clear();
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
    EXPECT_EQ(KORHttpClient().Perform(request, response), E_FAIL);
    EXPECT_NE(response.error_text.str().find("f150 cannot be read"), std::string::npos)
        << response.error_text.str();
}

} // namespace
