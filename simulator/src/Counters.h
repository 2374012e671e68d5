#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

// What the simulator has seen: requests per command and per endpoint, keep-alives, the
// connections it accepted and the client compatibility statement of the last log-in.
class Counters {
public:
    void countCommand(const std::string& name);
    void countEndpoint(const std::string& name);
    void countKeepAlive();
    // A client connection was accepted.
    void countConnection();
    void setCompatInfo(const std::string& text);
    int commandCount(const std::string& name) const;

    void clear();
    // Adds "requests", "endpoints", "keepalive_count", "connections" and "login_compat_info"
    // to `state`.
    void addTo(nlohmann::json& state) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> commands_;
    std::map<std::string, int> endpoints_;
    int keepAlives_ = 0;
    int connections_ = 0;
    std::string compatInfo_;
    bool compatReceived_ = false;
};
