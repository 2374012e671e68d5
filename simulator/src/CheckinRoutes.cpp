/*
 * Binds four check-in command names to handlers. Three forward the request to the one
 * CheckinCommands member; the asynchronous acknowledgement is answered on the spot and touches no
 * state. The forwarding handlers capture this, so the object must stay alive as long as the routes
 * can be called.
 */
#include "CheckinRoutes.h"

#include "Envelope.h"
#include "RouteTable.h"
#include "SimState.h"

CheckinRoutes::CheckinRoutes(SimState& state)
    : commands_(state.store, state.ledger, state.vault, state.config,
                [&state] { return state.baseUrl(); }) {}

void CheckinRoutes::addTo(RouteTable& routes) {
    routes.command("getMultipleTicketsForCheckin",
                   [this](const CommandRequest& r) { return commands_.tickets(r); });
    routes.command("handleXCheckinExCommand",
                   [this](const CommandRequest& r) { return commands_.metadata(r); });
    // The acknowledgement of an asynchronous check-in: the work follows as usual.
    routes.command("createAsynchronousResponse", [](const CommandRequest& r) {
        CommandReply reply;
        // An empty cname parameter falls back to "checkinEx"; the same name goes into both the
        // reply and its envelope.
        reply.cname = r.param("cname").empty() ? std::string("checkinEx") : r.param("cname");
        Envelope envelope(reply.cname);
        envelope.info().append_child("asynchronous").append_attribute("accepted") = "true";
        reply.envelope = envelope.text();
        return reply;
    });
    routes.command("handleCheckinExCommitCommand",
                   [this](const CommandRequest& r) { return commands_.commit(r); });
}
