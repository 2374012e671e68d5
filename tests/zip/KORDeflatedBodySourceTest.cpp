#include "zip/KORDeflatedBodySource.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Reads the whole body in reads of the given size.
std::string ReadAllIn(KORDeflatedBodySource& body, std::size_t readSize) {
    std::string out;
    std::vector<char> buffer(readSize);
    for (;;) {
        const std::size_t got = body.Read(buffer.data(), buffer.size());
        EXPECT_NE(got, KORHttpBodySource::Failed) << body.GetError();
        if (got == 0 || got == KORHttpBodySource::Failed) {
            return out;
        }
        out.append(buffer.data(), got);
    }
}

std::string Records(std::size_t count) {
    std::string text = R"({"input":[)";
    for (std::size_t i = 0; i < count; ++i) {
        text += R"({"CADID":"C)" + std::to_string(i) + R"(.prt","HASHCODE":"0123456789abcdef"},)";
    }
    return text + "]}";
}

std::string Noise(std::size_t size) {
    std::mt19937 random(7);
    std::string text(size, '\0');
    for (char& c : text) {
        c = static_cast<char>(random());
    }
    return text;
}

// Whatever the pieces it was appended in and the reads it is read in, the body gives back the
// same bytes, again after each Rewind, and is smaller than its text when the text repeats.
TEST(KORDeflatedBodySource, GivesBackTheBytesAppendedAsOftenAsItIsRead) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t pieceSize;
        std::size_t readSize;
    };
    const Case cases[] = {
        {"empty", "", 1, 16},
        {"one byte", "x", 1, 1},
        {"records in small pieces", Records(20000), 7, 65536},
        {"records in one piece, read byte by byte", Records(300), 1 << 20, 1},
        {"incompressible, odd reads", Noise(300000), 4096, 4093},
        // Deflated into several blocks of its own.
        {"incompressible, large", Noise(3 << 20), 1 << 16, 1 << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KORDeflatedBodySource body;
        for (std::size_t at = 0; at < c.text.size(); at += c.pieceSize) {
            ASSERT_EQ(body.Append(std::string_view(c.text).substr(at, c.pieceSize)), S_OK);
        }
        ASSERT_EQ(body.Finish(), S_OK);
        EXPECT_EQ(body.GetSize(), static_cast<std::int64_t>(c.text.size()));
        for (int round = 0; round < 2; ++round) {
            body.Rewind();
            EXPECT_TRUE(ReadAllIn(body, c.readSize) == c.text);
        }
        // Read partly, then sent again from the start.
        body.Rewind();
        char first[3];
        body.Read(first, sizeof first);
        body.Rewind();
        EXPECT_TRUE(ReadAllIn(body, c.readSize) == c.text);
        EXPECT_TRUE(body.GetError().empty()) << body.GetError();
    }
    KORDeflatedBodySource records;
    const std::string text = Records(20000);
    ASSERT_EQ(records.Append(text), S_OK);
    ASSERT_EQ(records.Finish(), S_OK);
    EXPECT_LT(records.GetDeflatedSize() * 4, text.size());
}

// A body read before it is finished, or added to after, fails and says why.
TEST(KORDeflatedBodySource, IsReadOnlyWhenFinishedAndTakesNothingAfter) {
    KORDeflatedBodySource body;
    ASSERT_EQ(body.Append("abc"), S_OK);
    char buffer[8];
    EXPECT_EQ(body.Read(buffer, sizeof buffer), KORHttpBodySource::Failed);
    EXPECT_FALSE(body.GetError().empty());

    KORDeflatedBodySource finished;
    ASSERT_EQ(finished.Append("abc"), S_OK);
    ASSERT_EQ(finished.Finish(), S_OK);
    EXPECT_EQ(finished.Append("d"), E_FAIL);
    EXPECT_EQ(finished.Finish(), E_FAIL);
    EXPECT_EQ(finished.GetSize(), 3);
}

} // namespace
