#pragma once

#include "Session.h"

#include <map>
#include <optional>
#include <string>

// A server command as it arrived: its name, its form parts and the caller's session.
struct CommandRequest {
    std::string name;
    std::map<std::string, std::string> params;
    std::string body;
    std::string bodyFormat;
    std::string bodyFileName;
    std::map<std::string, std::string> cookies;
    std::optional<Session> session;

    std::string param(const std::string& key) const {
        const auto it = params.find(key);
        return it == params.end() ? std::string() : it->second;
    }
    std::string cookie(const std::string& key) const {
        const auto it = cookies.find(key);
        return it == cookies.end() ? std::string() : it->second;
    }
};
