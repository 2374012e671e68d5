// The simulator's own multipart splitter of upload bodies, fed in pieces of every size.
#include "MultipartSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One form part, used both as input to Body() and as what the splitter reported. An empty filename
// or contentType means that the header does not give it.
struct Part {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// What a run of the splitter came to. A body counts as accepted only if fed and finished are both
// true; fed starts as true because the feeding loop tests it before the first piece.
struct Split {
    std::vector<Part> parts;
    bool fed = true;
    bool finished = false;
};

// Feeds the body in pieces of `piece` bytes.
Split SplitInPieces(const std::string& boundary, const std::string& body, std::size_t piece) {
    Split out;
    // The header callback opens a new part and the content callback appends to the last one. This
    // relies on the splitter reporting a part's header before its content, since back() on an
    // empty vector is undefined. Returning true tells the splitter to go on.
    MultipartSplitter splitter(
        boundary,
        [&](const httplib::MultipartFormData& header) {
            out.parts.push_back({header.name, header.filename, header.content_type, ""});
            return true;
        },
        [&](const char* data, std::size_t size) {
            out.parts.back().content.append(data, size);
            return true;
        });
    // Stops at the first piece that is refused. The piece size must not be 0, or the loop would
    // never advance. The last piece is cut to what is left: 10 bytes in pieces of 4 go in as 4, 4
    // and 2.
    for (std::size_t at = 0; at < body.size() && out.fed; at += piece) {
        out.fed = splitter.feed(body.data() + at, std::min(piece, body.size() - at));
    }
    out.finished = splitter.finished();
    return out;
}

// In a body the delimiter is this text with "--" in front, and a line break before that for all
// but the first: 20 characters become 24 bytes.
const std::string kBoundary = "----plmcsa0123456789";

// Builds a form body from at least one part; with none, size() - 2 below would wrap around. The
// end argument is what follows the last boundary, and its default closes the body.
std::string Body(const std::vector<Part>& parts, const std::string& end = "--\r\n") {
    std::string body;
    for (const auto& part : parts) {
        body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.filename.empty()) {
            body += "; filename=\"" + part.filename + "\"";
        }
        body += "\r\n";
        if (!part.contentType.empty()) {
            body += "Content-Type: " + part.contentType + "\r\n";
        }
        body += "\r\n" + part.content + "\r\n";
    }
    // The loop has ended the last part with a line break that belongs to the next delimiter. It is
    // taken off here and put back with the closing boundary.
    body.resize(body.size() - 2);
    return body + "\r\n--" + kBoundary + end;
}

TEST(MultipartSplitterTest, EveryPieceSizeGivesTheSameParts) {
    std::string binary;
    for (int i = 0; i < 3000; ++i) {
        // 7919 is odd, so each run of 256 steps gives all 256 byte values once, among them zero,
        // CR and LF: 0, 239, 222 and so on.
        binary.push_back(static_cast<char>(i * 7919 % 256));
    }
    // Contents that look like the start of a delimiter, an empty one, line breaks at the end.
    const std::vector<Part> parts = {
        {"__fcs__jobTicket", "", "", "TICKET-1"},
        {"file", "a.prt", "application/octet-stream", "\r\n--" + kBoundary.substr(0, 10) + "x\r\n"},
        {"file", "empty.prt", "application/octet-stream", ""},
        {"file", "b.prt", "", binary + "\r\n-\r\n--"},
        // All of a delimiter but its last byte, where a piece may end or begin.
        {"file", "c.prt", "", binary + "\r\n--" + kBoundary.substr(0, kBoundary.size() - 1) + "y"},
    };
    const std::string body = Body(parts);
    // Sizes 1 to 80 are all tried, which cuts the 24-byte delimiter at each possible place. From
    // there the step is 97, so 80 is followed by 177 and 274, to keep the number of runs small.
    for (std::size_t piece = 1; piece <= body.size(); piece += piece < 80 ? 1 : 97) {
        const Split split = SplitInPieces(kBoundary, body, piece);
        ASSERT_TRUE(split.fed) << "piece " << piece;
        ASSERT_TRUE(split.finished) << "piece " << piece;
        // Must stop the test on a mismatch, because the loop below indexes split.parts by the
        // expected count.
        ASSERT_EQ(split.parts.size(), parts.size()) << "piece " << piece;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(split.parts[i].name, parts[i].name);
            EXPECT_EQ(split.parts[i].filename, parts[i].filename);
            EXPECT_EQ(split.parts[i].contentType, parts[i].contentType);
            EXPECT_EQ(split.parts[i].content, parts[i].content)
                << "part " << i << " piece " << piece;
        }
    }
}

TEST(MultipartSplitterTest, MalformedBodiesAreRefused) {
    const std::string good = Body({{"file", "a.prt", "", "abc"}});
    struct Case {
        const char* what;
        std::string body;
    };
    // Each body has one defect. The first drops the last 4 bytes of a good body, "--" and a line
    // break, so its last boundary no longer closes anything.
    const Case cases[] = {
        {"no closing boundary", good.substr(0, good.size() - 4)},
        {"no boundary at all", "just some bytes"},
        {"a part without headers", "--" + kBoundary + "\r\n\r\nabc\r\n--" + kBoundary + "--\r\n"},
        {"a part without a name",
         "--" + kBoundary + "\r\nContent-Type: text/plain\r\n\r\nabc\r\n--" + kBoundary + "--\r\n"},
        {"a header line without a colon", "--" + kBoundary +
                                              "\r\nContent-Disposition form-data\r\n\r\nabc\r\n--" +
                                              kBoundary + "--\r\n"},
        {"text after a boundary", "--" + kBoundary + "junk\r\nContent-Disposition: form-data; " +
                                      "name=\"a\"\r\n\r\nabc\r\n--" + kBoundary + "--\r\n"},
        {"endless headers", "--" + kBoundary + "\r\nX: " + std::string(20000, 'x')},
    };
    for (const auto& c : cases) {
        // Byte by byte, in small pieces and all at once, so that a defect is noticed wherever the
        // pieces happen to end.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.body.size()}) {
            const Split split = SplitInPieces(kBoundary, c.body, piece);
            // A refusal may show in either value: feed() can reject a piece, or take all of them
            // and leave finished() false, as fits a body that just breaks off.
            EXPECT_FALSE(split.fed && split.finished) << c.what << ", piece " << piece;
        }
    }
    // The unspoilt body passes, so the refusals above come from the defects and not from the way
    // the bodies are built.
    EXPECT_TRUE(SplitInPieces(kBoundary, good, 5).finished);
}

TEST(MultipartSplitterTest, TheBoundaryComesFromTheContentType) {
    // An empty result stands for no usable boundary: the parameter is missing, its quote is not
    // closed, or the type is not multipart/form-data. Type and parameter name ignore case. A
    // quoted value may hold spaces and semicolons, while an unquoted one ends at the semicolon and
    // loses the space before it, so "xyz ; x=1" gives xyz.
    const std::pair<const char*, const char*> cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"multipart/form-data; boundary=\"a b;c\"", "a b;c"},
        {"Multipart/Form-Data;charset=UTF-8; BOUNDARY=xyz ; x=1", "xyz"},
        {"multipart/form-data", ""},
        {"multipart/mixed; boundary=abc", ""},
        {"text/plain; boundary=abc", ""},
        {"multipart/form-data; boundary=\"open", ""},
    };
    for (const auto& [type, boundary] : cases) {
        EXPECT_EQ(MultipartSplitter::boundaryOf(type), boundary) << type;
    }
}

} // namespace
