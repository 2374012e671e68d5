#pragma once

#include "Session.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>

// The open sessions (PLMSESSION) and single-sign-on tickets (CASTGC), in memory.
class SessionTable {
public:
    // Creates a session and returns it with its new token.
    Session create(Session session);
    std::optional<Session> find(const std::string& token) const;
    bool update(const Session& session);
    void remove(const std::string& token);

    std::string issueTicket(const std::string& user);
    std::optional<std::string> ticketUser(const std::string& ticket) const;
    void revokeTicket(const std::string& ticket);

    void clear();
    nlohmann::json toJson() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Session> sessions_;
    std::map<std::string, std::string> tickets_;
};
