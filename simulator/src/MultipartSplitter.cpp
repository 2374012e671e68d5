/*
 * Cuts a multipart body into parts while its pieces arrive. feed first offers a piece to
 * feedContent, which hands content on in place; a piece it declines is appended to buffer_, and
 * run works through that state by state. Both paths share state_ and buffer_, where bytes that may
 * begin a delimiter wait for the next piece. A failure is final, and a callback's refusal counts
 * as one. Pieces must come in order, and finished has to be asked at the end, because a body cut
 * short does not make feed fail.
 */
#include "MultipartSplitter.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The value of `key=value` or `key="value"` among the `;`-separated parameters of a header.
bool parameter(std::string_view header, std::string_view key, std::string& value) {
    std::size_t at = 0;
    while (at < header.size()) {
        // Text before the first semicolon is the header's main value, so it is not tried as a
        // parameter.
        const auto semicolon = header.find(';', at);
        if (semicolon == std::string_view::npos) {
            return false;
        }
        at = semicolon + 1;
        std::string_view rest = trim(header.substr(at));
        const auto equals = rest.find('=');
        if (equals == std::string_view::npos ||
            !equalsIgnoringCase(trim(rest.substr(0, equals)), key)) {
            continue;
        }
        rest = trim(rest.substr(equals + 1));
        if (!rest.empty() && rest.front() == '"') {
            // The value runs to the closing quote, so a quoted value may hold semicolons:
            // name="a;b" gives a;b. Without a closing quote the parameter counts as absent.
            const auto close = rest.find('"', 1);
            if (close == std::string_view::npos) {
                return false;
            }
            value.assign(rest.substr(1, close - 1));
        } else {
            value.assign(trim(rest.substr(0, rest.find(';'))));
        }
        return true;
    }
    return false;
}

} // namespace

std::string MultipartSplitter::boundaryOf(const std::string& contentType) {
    std::string boundary;
    const std::string_view type =
        trim(std::string_view(contentType).substr(0, contentType.find(';')));
    // Another media type, an absent boundary and one longer than 200 characters all give the same
    // empty result, which the constructor turns into the failed state.
    if (!equalsIgnoringCase(type, "multipart/form-data") ||
        !parameter(contentType, "boundary", boundary) || boundary.size() > 200) {
        return {};
    }
    return boundary;
}

// Both searchers refer to the characters of delimiter_ instead of copying them. It must therefore
// be declared before them, and must neither change nor move while they are in use.
MultipartSplitter::MultipartSplitter(const std::string& boundary, Header header, Content content)
    : dashBoundary_("--" + boundary), delimiter_("\r\n--" + boundary),
      search_(delimiter_.begin(), delimiter_.end()),
      rawSearch_(delimiter_.data(), delimiter_.data() + delimiter_.size()),
      header_(std::move(header)), content_(std::move(content)) {
    if (boundary.empty()) {
        state_ = State::Failed;
    }
    // The first boundary may open the body without a line break before it.
    buffer_ = "\r\n";
}

// Returns false so that callers can fail and return in one statement; feed then refuses every
// later piece.
bool MultipartSplitter::fail() {
    state_ = State::Failed;
    buffer_.clear();
    return false;
}

bool MultipartSplitter::feed(const char* data, std::size_t size) {
    if (state_ == State::Failed) {
        return false;
    }
    if (state_ == State::Done) {
        return true; // the epilogue is ignored
    }
    // The return value tells whether the piece was taken; result carries the answer for feed and
    // matters only then.
    if (bool result = true; feedContent(data, size, result)) {
        return result;
    }
    buffer_.append(data, size);
    return run();
}

bool MultipartSplitter::feedContent(const char* data, std::size_t size, bool& result) {
    const std::size_t length = delimiter_.size();
    // The direct path applies only while a delimiter is being looked for. The piece must be at
    // least as long as the delimiter, since length - 1 bytes are read from it both for the join
    // and for the new held-back tail.
    if ((state_ != State::Body && state_ != State::Preamble) || buffer_.size() >= length ||
        size < length) {
        return false;
    }
    // A delimiter that begins among the held-back bytes ends within the first length - 1
    // bytes of the piece.
    joined_.assign(buffer_);
    joined_.append(data, length - 1);
    const auto early = std::search(joined_.cbegin(), joined_.cend(), search_);
    // Only a match that starts inside the held-back bytes needs the buffered path. One that starts
    // later lies wholly in the piece, and the search below finds it there.
    if (early != joined_.cend() &&
        static_cast<std::size_t>(early - joined_.cbegin()) < buffer_.size()) {
        return false;
    }
    const bool body = state_ == State::Body;
    // The held-back bytes are now known to be content and must go out before the piece to keep the
    // order. In the preamble they are simply dropped.
    if (body && !buffer_.empty() && !content_(buffer_.data(), buffer_.size())) {
        result = fail();
        return true;
    }
    buffer_.clear();
    const char* found = std::search(data, data + size, rawSearch_);
    if (found == data + size) {
        // The last length - 1 bytes could begin a delimiter that the next piece completes. With a
        // delimiter of 10 bytes and a piece of 100, 91 are handed on and 9 kept.
        const std::size_t give = size - (length - 1);
        if (body && give > 0 && !content_(data, give)) {
            result = fail();
            return true;
        }
        buffer_.assign(data + give, length - 1);
        return true;
    }
    const auto position = static_cast<std::size_t>(found - data);
    if (body && position > 0 && !content_(data, position)) {
        result = fail();
        return true;
    }
    // The buffer now begins with the delimiter, so run finds it at position 0 and hands no content
    // on twice. It then treats the rest of the piece, which may hold further parts.
    buffer_.assign(found, size - position);
    result = run();
    return true;
}

// Loops until the buffered bytes run out, the body ends or something fails. Before returning for
// more input it erases the handled bytes, so the next call can start at 0 again.
bool MultipartSplitter::run() {
    std::size_t at = 0; // bytes of buffer_ handled
    for (;;) {
        switch (state_) {
        case State::Preamble:
        case State::Body: {
            const auto begin = buffer_.cbegin() + static_cast<std::ptrdiff_t>(at);
            const auto found = std::search(begin, buffer_.cend(), search_);
            if (found == buffer_.cend()) {
                // Keep what might be the start of a delimiter cut by the end of the piece.
                const std::size_t keep = std::min(buffer_.size() - at, delimiter_.size() - 1);
                // When fewer bytes than a delimiter remain, keep covers them all and give is 0.
                const std::size_t give = buffer_.size() - at - keep;
                if (state_ == State::Body && give > 0 && !content_(buffer_.data() + at, give)) {
                    return fail();
                }
                buffer_.erase(0, at + give);
                return true;
            }
            const auto position = static_cast<std::size_t>(found - buffer_.cbegin());
            // Two delimiters in a row, or an empty part, leave position equal to at, and the
            // content callback is not called.
            if (state_ == State::Body && position > at &&
                !content_(buffer_.data() + at, position - at)) {
                return fail();
            }
            at = position + delimiter_.size();
            state_ = State::AfterBoundary;
            break;
        }
        case State::AfterBoundary: {
            // Two bytes are needed to tell the closing "--" from a line break, and they may be
            // split between pieces.
            if (buffer_.size() - at < 2) {
                buffer_.erase(0, at);
                return true;
            }
            if (buffer_.compare(at, 2, "--") == 0) {
                state_ = State::Done;
                buffer_.clear();
                return true;
            }
            // Transport padding (spaces, tabs) may follow a boundary before its line break.
            const auto lineEnd = buffer_.find("\r\n", at);
            if (lineEnd == std::string::npos) {
                // Bounds what is buffered while no line break has come.
                if (buffer_.size() - at > 256) {
                    return fail();
                }
                buffer_.erase(0, at);
                return true;
            }
            if (!trim(std::string_view(buffer_).substr(at, lineEnd - at)).empty()) {
                return fail();
            }
            at = lineEnd + 2;
            state_ = State::Headers;
            break;
        }
        case State::Headers: {
            if (buffer_.size() - at >= 2 && buffer_.compare(at, 2, "\r\n") == 0) {
                return fail(); // no headers: a form part names itself in Content-Disposition
            }
            const auto end = buffer_.find("\r\n\r\n", at);
            if (end == std::string::npos) {
                // Limits how much an unfinished header block can pile up; the check applies only
                // while its closing empty line has not arrived.
                if (buffer_.size() - at > kMaxHeaderBytes) {
                    return fail();
                }
                buffer_.erase(0, at);
                return true;
            }
            if (!parseHeaders(std::string_view(buffer_).substr(at, end - at))) {
                return fail();
            }
            // The content follows the empty line; an empty one is the delimiter right there.
            at = end + 4;
            state_ = State::Body;
            break;
        }
        case State::Done:
            return true;
        case State::Failed:
            return false;
        }
    }
}

// Reads the header lines of one part and reports them through header_. A line without a colon
// fails the whole body, while headers other than the two handled here are ignored.
bool MultipartSplitter::parseHeaders(std::string_view block) {
    httplib::MultipartFormData part;
    bool disposition = false;
    while (!block.empty()) {
        const auto lineEnd = block.find("\r\n");
        const std::string_view line = block.substr(0, lineEnd);
        block = lineEnd == std::string_view::npos ? std::string_view() : block.substr(lineEnd + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        const std::string_view name = trim(line.substr(0, colon));
        const std::string value(trim(line.substr(colon + 1)));
        if (equalsIgnoringCase(name, "Content-Disposition")) {
            disposition = parameter(value, "name", part.name);
            // The result is not checked, because a file name is optional; without one
            // part.filename stays empty.
            parameter(value, "filename", part.filename);
        } else if (equalsIgnoringCase(name, "Content-Type")) {
            part.content_type = value;
        }
    }
    // A part without a name fails before header_ is called, and a refusal by header_ has the same
    // effect.
    return disposition && header_(part);
}
