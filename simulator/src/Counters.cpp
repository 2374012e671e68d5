/*
 * Keeps request statistics that the server's threads update concurrently. Each method takes the
 * one mutex for its whole body, so a report or a clear never sees a half-done update. The totals
 * run until clear sets everything back to its starting value.
 */
#include "Counters.h"

void Counters::countCommand(const std::string& name) {
    std::lock_guard lock(mutex_);
    ++commands_[name];
}

void Counters::countEndpoint(const std::string& name) {
    std::lock_guard lock(mutex_);
    ++endpoints_[name];
}

void Counters::countKeepAlive() {
    std::lock_guard lock(mutex_);
    ++keepAlives_;
}

void Counters::countConnection() {
    std::lock_guard lock(mutex_);
    ++connections_;
}

void Counters::setCompatInfo(const std::string& text) {
    std::lock_guard lock(mutex_);
    compatInfo_ = text;
    // Kept apart from the text, so that an empty statement can be told from none at all.
    compatReceived_ = true;
}

int Counters::commandCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // find is used because operator[] would insert a zero entry, which a const method cannot do.
    const auto it = commands_.find(name);
    return it == commands_.end() ? 0 : it->second;
}

void Counters::clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
    endpoints_.clear();
    keepAlives_ = 0;
    connections_ = 0;
    compatInfo_.clear();
    compatReceived_ = false;
}

void Counters::addTo(nlohmann::json& state) const {
    std::lock_guard lock(mutex_);
    state["requests"] = commands_;
    state["endpoints"] = endpoints_;
    state["keepalive_count"] = keepAlives_;
    state["connections"] = connections_;
    state["login_compat_info"] = compatInfo_;
    state["login_compat_info_received"] = compatReceived_;
}
