/*
 * Answers the log-in, log-out and keep-alive commands, each with an XML envelope and, where a
 * session opens or closes, cookies to set. A log-in moves through fixed stages: find the user by
 * ticket or password, choose a security context, make sure there is a ticket, store the session,
 * then write the answer. Each refusal comes before the session table is changed and sets no
 * cookies. The cookies carry only keys; the user and context behind them stay in the session
 * table, where log-out deletes them.
 */
#include "SessionCommands.h"

#include "Counters.h"
#include "Envelope.h"
#include "RequestXml.h"
#include "SessionTable.h"
#include "SimConfig.h"
#include "Store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// Ignores case, so "TRUE" counts as true, while "1" and empty text count as false. The lambda
// takes an unsigned char because std::tolower is undefined for negative char values.
bool isTrue(const std::string& value) {
    std::string lowered = value;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered == "true";
}

// Without Max-Age the cookie lasts until the client ends its own session; Path=/ has it sent to
// every route of the server.
std::string setCookie(const std::string& name, const std::string& value) {
    return name + "=" + value + "; Path=/; HttpOnly";
}

// Max-Age=0 makes the client drop the cookie. The path has to match the one in setCookie, or the
// client would keep the original.
std::string expireCookie(const std::string& name) {
    return name + "=; Path=/; Max-Age=0";
}

CommandReply failed(const std::string& cname, const std::string& code, const std::string& message) {
    return CommandReply{cname, Envelope::failureText(cname, code, message), {}, 0};
}

} // namespace

SessionCommands::SessionCommands(Store& store, SessionTable& sessions, Counters& counters,
                                 SimConfig& config)
    : store_(store), sessions_(sessions), counters_(counters), config_(config) {}

CommandReply SessionCommands::login(const CommandRequest& request) {
    RequestXml body(request.body);
    // A body that does not parse is not refused here, since single sign-on takes what it needs
    // from parameters and cookies; only the command name falls back.
    const std::string cname = body.ok() ? body.cname("loginEx") : "loginEx";
    if (request.params.count("OMRAUPSClientCompatInfo") != 0) {
        counters_.setCompatInfo(request.param("OMRAUPSClientCompatInfo"));
    }
    const bool sso = isTrue(request.param("SSOLogin"));
    const bool contextRequired = isTrue(request.param("issecuritycontextrequired"));
    // Creating a new session is the default: only the exact text "false" asks for the existing one
    // to be reused.
    const bool createContext = request.param("IsCreateContext") != "false";
    const std::string wantedContext = request.param("securitycontextname");

    std::string user;
    std::string ticket;
    if (sso) {
        ticket = request.cookie("CASTGC");
        const auto ticketUser = sessions_.ticketUser(ticket);
        // An accepted ticket is never empty, so further down an empty `ticket` means that the user
        // came in by password.
        if (ticket.empty() || !ticketUser) {
            return failed(cname, "SSO_FAILED",
                          "The single sign-on ticket is missing or no longer valid.");
        }
        user = *ticketUser;
    } else {
        const auto credentials = body.find("credentials");
        if (!credentials) {
            return failed(cname, "LOGIN_FAILED", "The log-in request carries no credentials.");
        }
        user = credentials.attribute("username").value();
        const std::string password = credentials.attribute("password").value();
        if (user.empty() || !store_.checkPassword(user, password)) {
            return failed(cname, "LOGIN_FAILED", "Wrong user name or password.");
        }
    }

    const auto contexts = store_.userContexts(user);
    Session session;
    session.user = user;
    session.language = store_.userLanguage(user);
    // With contexts A and B, asking for B gives B. Asking for none gives A, or a pending session
    // with no context if the client requires a choice. A user with a single context gets it
    // without a choice, and a user with none gets an empty context that is not pending.
    if (!wantedContext.empty()) {
        if (std::find(contexts.begin(), contexts.end(), wantedContext) == contexts.end()) {
            return failed(cname, "SECURITY_CONTEXT_INVALID",
                          "The security context " + wantedContext +
                              " is not available to this user.");
        }
        session.securityContext = wantedContext;
    } else if (contextRequired && contexts.size() > 1) {
        session.contextPending = true;
    } else if (!contexts.empty()) {
        session.securityContext = contexts.front();
    }
    // Single sign-on keeps the ticket it came with, so several sessions can share one ticket; a
    // password log-in gets a new one.
    if (ticket.empty()) {
        ticket = sessions_.issueTicket(user);
    }
    session.casTicket = ticket;

    // The old session is reused only if it belongs to the same user, so a cookie left over from
    // somebody else leads to a new session. The token is copied first because update() finds the
    // entry by it.
    const auto existing = sessions_.find(request.cookie("PLMSESSION"));
    if (!createContext && existing && existing->user == user) {
        session.token = existing->token;
        sessions_.update(session);
    } else {
        // The result must be taken back: create() sets the token on its own copy, and the cookie
        // below needs it.
        session = sessions_.create(session);
    }

    Envelope envelope(cname);
    auto info = envelope.info();
    auto sessionNode = info.append_child("session");
    sessionNode.append_attribute("user") = user.c_str();
    sessionNode.append_attribute("securitycontext") = session.securityContext.c_str();
    sessionNode.append_attribute("language") = session.language.c_str();
    sessionNode.append_attribute("contextpending") = session.contextPending;
    // The list is also sent when there is just one context, so it can appear next to
    // contextpending="false".
    if (contextRequired && wantedContext.empty()) {
        auto list = info.append_child("securitycontexts");
        for (const auto& context : contexts) {
            list.append_child("context").append_attribute("name") = context.c_str();
        }
    }
    // Every integration gets the same five type kinds, so the default two integrations yield two
    // globalconfig nodes with ten typekind nodes in total.
    for (const auto& integration : config_.integrations()) {
        auto global = info.append_child("globalconfig");
        global.append_attribute("integration") = integration.c_str();
        global.append_attribute("hashcodecomputation") = "true";
        auto withoutFile = global.append_child("typekind");
        withoutFile.append_attribute("name") = "TYPE_OBJECT_WITHOUT_FILE";
        withoutFile.append_child("type").text() = "Drawing Format";
        auto visu = global.append_child("typekind");
        visu.append_attribute("name") = "TYPE_VISUALIZATION_LIKE";
        visu.append_child("type").text() = "Visu";
        // Kinds that package recognition goes by.
        for (const auto& [kind, type] :
             {std::pair{"TYPE_FAMILY_LIKE", "Family Table"},
              std::pair{"TYPE_FAMILY_ITEM_LIKE", "Family Item"},
              std::pair{"TYPE_EMBEDDED_COMPONENT_LIKE", "Embedded Component"}}) {
            auto node = global.append_child("typekind");
            node.append_attribute("name") = kind;
            node.append_child("type").text() = type;
        }
    }
    auto local = info.append_child("localconfig");
    for (const auto& [name, value] : config_.localSettings()) {
        auto setting = local.append_child("setting");
        setting.append_attribute("name") = name.c_str();
        setting.append_attribute("value") = value.c_str();
    }
    // The explicit array() keeps the braces from being read as an object. With no integrations
    // listed the result is {"response":[{"LIN_LRDOFF_UPSINTEGS":[]}]}.
    nlohmann::json data = {
        {"response",
         nlohmann::json::array({{{"LIN_LRDOFF_UPSINTEGS", config_.lrdOffIntegrations()}}})}};
    envelope.setCommandData(data.dump());

    CommandReply reply{cname, envelope.text(), {}, 0};
    reply.setCookies.push_back(setCookie("PLMSESSION", session.token));
    reply.setCookies.push_back(setCookie("CASTGC", ticket));
    return reply;
}

// Succeeds without a session too: the cookies are expired either way, so a repeated log-out does
// no harm.
CommandReply SessionCommands::logout(const CommandRequest& request) {
    RequestXml body(request.body);
    const std::string cname = body.ok() ? body.cname("logout") : "logout";
    if (request.session) {
        sessions_.remove(request.session->token);
        // Without this the client could sign in again with the same CASTGC cookie. Other sessions
        // opened with the ticket stay in the table.
        sessions_.revokeTicket(request.session->casTicket);
    }
    Envelope envelope(cname);
    envelope.info().append_child("logout").append_attribute("result") = "success";
    CommandReply reply{cname, envelope.text(), {}, 0};
    reply.setCookies.push_back(expireCookie("PLMSESSION"));
    reply.setCookies.push_back(expireCookie("CASTGC"));
    return reply;
}

// Only the counter changes; the session is neither looked up nor extended here.
CommandReply SessionCommands::keepAlive(const CommandRequest& request) {
    counters_.countKeepAlive();
    Envelope envelope(request.name);
    envelope.info().append_child("clientexistence").append_attribute("status") = "alive";
    envelope.setFormat("JSON");
    envelope.setCommandData(R"({"response":[{"clientexistence":"updated"}]})");
    return CommandReply{request.name, envelope.text(), {}, 0};
}
