/*
 * Passes three settings commands to SettingsCommands, which works on the store and session table
 * of the shared state.
 */
#include "SettingsRoutes.h"

#include "RouteTable.h"
#include "SimState.h"

SettingsRoutes::SettingsRoutes(SimState& state) : commands_(state.store, state.sessions) {}

// The handlers capture `this`, so this object must live as long as `routes` can call them.
void SettingsRoutes::addTo(RouteTable& routes) {
    routes.command("getNLSForUPSAdminType",
                   [this](const CommandRequest& r) { return commands_.typeLabels(r); });
    routes.command("handleUIDefinitionCommand",
                   [this](const CommandRequest& r) { return commands_.uiDefinition(r); });
    routes.command("changeSettings",
                   [this](const CommandRequest& r) { return commands_.changeSettings(r); });
}
