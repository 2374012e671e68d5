#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

// Small pieces every route of the simulator uses to read a request and write an answer.
class Http {
public:
    static constexpr const char* kXml = "application/xml; charset=UTF-8";
    static constexpr const char* kJson = "application/json";

    static void text(httplib::Response& res, int status, const std::string& text);
    static void json(httplib::Response& res, int status, const nlohmann::json& json);
    // The cookies of every Cookie header of the request.
    static std::map<std::string, std::string> cookies(const httplib::Request& req);
    // Wraps a handler so that no exception reaches the HTTP library.
    static httplib::Server::Handler guarded(httplib::Server::Handler handler);
    // Makes the answer announce more than it holds, write half of its body and give up, so
    // the connection closes in the middle of the body.
    static void cutAfterHalf(httplib::Response& res);
};
