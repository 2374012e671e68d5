/*
 * Keeps sessions by token and tickets by their text in two maps behind one mutex. Lookups return
 * copies, so a caller never holds a reference that another thread could change, and a changed
 * session takes effect only through update(). The maps are independent: removing a session leaves
 * its ticket valid until that is revoked too.
 */
#include "SessionTable.h"

#include "Crypto.h"

// Any token already in `session` is overwritten. The random text is made before the lock is taken,
// which keeps the locked part short.
Session SessionTable::create(Session session) {
    session.token = Crypto::randomHex(24);
    std::lock_guard lock(mutex_);
    sessions_[session.token] = session;
    return session;
}

std::optional<Session> SessionTable::find(const std::string& token) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Replaces the whole entry but never adds one, so a late update cannot bring back a session that
// was removed in the meantime.
bool SessionTable::update(const Session& session) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(session.token);
    if (it == sessions_.end()) {
        return false;
    }
    it->second = session;
    return true;
}

void SessionTable::remove(const std::string& token) {
    std::lock_guard lock(mutex_);
    sessions_.erase(token);
}

std::string SessionTable::issueTicket(const std::string& user) {
    const std::string ticket = "TGT-" + Crypto::randomHex(24);
    std::lock_guard lock(mutex_);
    tickets_[ticket] = user;
    return ticket;
}

std::optional<std::string> SessionTable::ticketUser(const std::string& ticket) const {
    std::lock_guard lock(mutex_);
    const auto it = tickets_.find(ticket);
    if (it == tickets_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void SessionTable::revokeTicket(const std::string& ticket) {
    std::lock_guard lock(mutex_);
    tickets_.erase(ticket);
}

void SessionTable::clear() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    tickets_.clear();
}

// The output describes the sessions but carries neither their tokens nor their tickets.
nlohmann::json SessionTable::toJson() const {
    std::lock_guard lock(mutex_);
    auto out = nlohmann::json::array();
    for (const auto& [token, s] : sessions_) {
        out.push_back({{"user", s.user},
                       {"securitycontext", s.securityContext},
                       {"language", s.language},
                       {"contextpending", s.contextPending}});
    }
    return out;
}
