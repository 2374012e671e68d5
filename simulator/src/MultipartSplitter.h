#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Splits a multipart/form-data body fed in pieces of any size into its parts: the header
// callback gets each part's name, file name and content type, the content callback its bytes
// in pieces. The boundary is found with a Boyer-Moore-Horspool scan, so the bytes of a
// large file are looked at about once per boundary length instead of one by one; only the
// bytes that might start a boundary are held back between pieces. A part's content is handed
// on from the piece it came in, not copied, unless a boundary begins among the held-back bytes.
class MultipartSplitter {
public:
    using Header = std::function<bool(const httplib::MultipartFormData&)>;
    using Content = std::function<bool(const char*, std::size_t)>;

    // The boundary of the Content-Type "multipart/form-data; boundary=..." (quotes allowed);
    // empty when there is none.
    static std::string boundaryOf(const std::string& contentType);

    MultipartSplitter(const std::string& boundary, Header header, Content content);

    // False when the body is malformed or a callback refused; the splitter then stays failed.
    bool feed(const char* data, std::size_t size);
    // True when the closing boundary came and nothing failed.
    bool finished() const { return state_ == State::Done; }

private:
    enum class State { Preamble, Headers, Body, AfterBoundary, Done, Failed };

    bool fail();
    // Runs the states over buffer_.
    bool run();
    // A piece that follows content with no delimiter among the held-back bytes: handed on
    // from where it is. False when the piece must go through buffer_.
    bool feedContent(const char* data, std::size_t size, bool& result);
    bool parseHeaders(std::string_view block);

    std::string dashBoundary_; // "--" boundary
    std::string delimiter_;    // "\r\n--" boundary
    std::boyer_moore_horspool_searcher<std::string::const_iterator> search_;
    std::boyer_moore_horspool_searcher<const char*> rawSearch_;
    Header header_;
    Content content_;
    State state_ = State::Preamble;
    std::string buffer_; // bytes not yet handed on
    std::string joined_; // the held-back bytes and the start of the next piece
};
