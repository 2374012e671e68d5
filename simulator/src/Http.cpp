/*
 * Writes text and JSON answers, collects cookies and wraps handlers. The wrapper marks the request
 * as received before the handler runs and as handled afterwards, also when the handler throws.
 * cutAfterHalf works on an answer already filled in, so it must come after the body and content
 * type are set.
 */
#include "Http.h"

#include "BusySpans.h"

#include <memory>

namespace {

// Only the first equals sign separates name from value: "a=1; b=x=y" gives a the value 1 and b the
// value x=y. Items without an equals sign are skipped, and a later duplicate replaces an earlier
// one.
std::map<std::string, std::string> parseCookies(const std::string& header) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string item = header.substr(pos, end - pos);
        const auto first = item.find_first_not_of(' ');
        item = first == std::string::npos ? std::string() : item.substr(first);
        const auto eq = item.find('=');
        if (eq != std::string::npos) {
            out[item.substr(0, eq)] = item.substr(eq + 1);
        }
        pos = end + 1;
    }
    return out;
}

} // namespace

void Http::text(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=UTF-8");
}

void Http::json(httplib::Response& res, int status, const nlohmann::json& json) {
    res.status = status;
    res.set_content(json.dump(), kJson);
}

std::map<std::string, std::string> Http::cookies(const httplib::Request& req) {
    std::map<std::string, std::string> out;
    const auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        for (auto& [name, value] : parseCookies(it->second)) {
            out[name] = value;
        }
    }
    return out;
}

httplib::Server::Handler Http::guarded(httplib::Server::Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        // The library calls a handler once the body is read.
        BusySpans::markReceived();
        try {
            handler(req, res);
        } catch (const std::exception& e) {
            // Drops what the handler set before it threw, so its headers do not go out with the
            // error text.
            res.headers.clear();
            text(res, 500, std::string("simulator error: ") + e.what());
        } catch (...) {
            res.headers.clear();
            text(res, 500, "simulator error");
        }
        BusySpans::markHandled();
    };
}

void Http::cutAfterHalf(httplib::Response& res) {
    // The provider runs after this function has returned, so the callback shares ownership of the
    // body.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    if (type.empty()) {
        type = "text/plain";
    }
    // Announce more than is ever written, write half, then give up: the library closes the
    // connection in the middle of the body.
    const std::size_t announced = body->size() + 64;
    // A body of 100 bytes is announced as 164, and 50 are written. A body of 0 or 1 bytes writes
    // nothing, as its half is zero.
    res.set_content_provider(announced, type,
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && body->size() > 1) {
                                     sink.write(body->data(), body->size() / 2);
                                 }
                                 return false;
                             });
}
