/*
 * Connects the session service to the route table: three commands go to SessionCommands, and three
 * GET routes are answered here from the shared state. The CAS route exchanges a valid CASTGC
 * cookie for a service ticket and the address to re-authenticate at, and the warden route passes
 * the client on to the service it names.
 */
#include "SessionRoutes.h"

#include "CommandRoutes.h"
#include "Crypto.h"
#include "DriveRoutes.h"
#include "Http.h"
#include "RouteTable.h"
#include "SimState.h"
#include "UrlCode.h"

// SessionCommands keeps references to these parts of `state`, so `state` must outlive this object.
SessionRoutes::SessionRoutes(SimState& state)
    : state_(state), commands_(state.store, state.sessions, state.counters, state.config) {}

// The handlers capture `this`, so this object must stay alive, at the same address, for as long as
// `routes` can call them.
void SessionRoutes::addTo(RouteTable& routes) {
    routes.command(CommandRoutes::kLoginCommand,
                   [this](const CommandRequest& r) { return commands_.login(r); });
    routes.command("handleLogoutCommand",
                   [this](const CommandRequest& r) { return commands_.logout(r); });
    routes.command("updateClientExistance",
                   [this](const CommandRequest& r) { return commands_.keepAlive(r); });

    routes.get("/plmcsa/session", "session",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const auto session = state_.sessionOf(req);
                   if (session) {
                       Http::json(res, 200,
                                  {{"user", session->user},
                                   {"securitycontext", session->securityContext}});
                   } else if (!state_.options.authRequired) {
                       // With authentication switched off, a missing session is still a 200 with
                       // empty texts, so a client that checks the status can go on.
                       Http::json(res, 200, {{"user", ""}, {"securitycontext", ""}});
                   } else {
                       Http::text(res, 401, "no valid session");
                   }
               });
    routes.get(
        "/cas/transient", "cas", [this](const httplib::Request& req, httplib::Response& res) {
            const auto cookies = Http::cookies(req);
            const auto ticket = cookies.find("CASTGC");
            const auto user =
                ticket == cookies.end() ? std::nullopt : state_.sessions.ticketUser(ticket->second);
            // The ticket is checked before the parameter, so a request lacking both gets 401 and
            // not 400.
            if (!user) {
                Http::text(res, 401, "no valid single sign-on ticket");
                return;
            }
            const std::string service = req.get_param_value("service");
            if (service.empty()) {
                Http::text(res, 400, "parameter service is missing");
                return;
            }
            // A fresh service ticket is made for each request and not recorded in the session
            // table; the CASTGC ticket itself stays out of the answer.
            const std::string serviceTicket = "ST-" + Crypto::randomHex(16);
            // `service` is encoded inside the address because its own "?" or "&" would otherwise
            // split the query.
            Http::json(res, 200,
                       {{"xzyk_reauth_url",
                         state_.baseUrl() + DriveRoutes::reauthPath(state_, service) +
                             "?service=" + UrlCode::encode(service) + "&ticket=" + serviceTicket},
                        {"xzyk_service", service},
                        {"xzyk_ticket", serviceTicket},
                        {"xzyk_user", *user}});
        });
    routes.get("/warden/reauth", "warden",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const std::string service = req.get_param_value("service");
                   // Clients that accept JSON get the target as data and follow it themselves;
                   // others are redirected, to /atrium if no service is named.
                   if (req.get_header_value("Accept").find("json") != std::string::npos) {
                       Http::json(res, 200, {{"xzyk_service_redirect_url", service}});
                   } else {
                       res.set_redirect(service.empty() ? state_.baseUrl() + "/atrium" : service);
                   }
               });
}
