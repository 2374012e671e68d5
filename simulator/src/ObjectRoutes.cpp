/*
 * Registers the object commands; both search names share one lambda, and ObjectCommands::search
 * tells them apart by the request's name for its default cname.
 */
#include "ObjectRoutes.h"

#include "RouteTable.h"
#include "SimState.h"

ObjectRoutes::ObjectRoutes(SimState& state) : commands_(state.store, state.config) {}

void ObjectRoutes::addTo(RouteTable& routes) {
    auto search = [this](const CommandRequest& r) { return commands_.search(r); };
    routes.command("handleSearchCommand", search);
    routes.command("findObjects", search);
    routes.command("handleZUvuObjDetailsCommand",
                   [this](const CommandRequest& r) { return commands_.details(r); });
}
