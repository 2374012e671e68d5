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
// bytes that might start a boundary are held back between pieces.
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
    bool parseHeaders(std::string_view block);

    std::string dashBoundary_; // "--" boundary
    std::string delimiter_;    // "\r\n--" boundary
    std::boyer_moore_horspool_searcher<std::string::const_iterator> search_;
    Header header_;
    Content content_;
    State state_ = State::Preamble;
    std::string buffer_; // bytes not yet handed on
};
