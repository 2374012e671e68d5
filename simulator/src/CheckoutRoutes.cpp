/*
 * Binds the four check-out command names to the methods of one CheckoutCommands member. The
 * handlers capture this, so the object must outlive their use.
 */
#include "CheckoutRoutes.h"

#include "RouteTable.h"
#include "SimState.h"

// The base URL is passed as a function, so it is asked for when needed; state must outlive this
// object.
CheckoutRoutes::CheckoutRoutes(SimState& state)
    : commands_(state.store, state.ledger, state.vault, state.config,
                [&state] { return state.baseUrl(); }) {}

void CheckoutRoutes::addTo(RouteTable& routes) {
    routes.command("handleCheckoutExCommandWithExpand",
                   [this](const CommandRequest& r) { return commands_.expand(r); });
    routes.command("handleCheckoutExCommandWithPath",
                   [this](const CommandRequest& r) { return commands_.path(r); });
    routes.command("getTicketForCheckout",
                   [this](const CommandRequest& r) { return commands_.tickets(r); });
    routes.command("getStreamAttributes",
                   [this](const CommandRequest& r) { return commands_.streamAttributes(r); });
}
