/*
 * Registers the two recognition commands under their server names; the lambdas hold this, so the
 * object must outlive any call through the route table.
 */
#include "RecognitionRoutes.h"

#include "RouteTable.h"
#include "SimState.h"

RecognitionRoutes::RecognitionRoutes(SimState& state) : commands_(state.store, state.ledger) {}

void RecognitionRoutes::addTo(RouteTable& routes) {
    routes.command("getLRDDetails",
                   [this](const CommandRequest& r) { return commands_.lrdDetails(r); });
    routes.command("handleXLockUnlockExCommand",
                   [this](const CommandRequest& r) { return commands_.lockUnlock(r); });
}
