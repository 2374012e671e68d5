#pragma once

#include "SettingsCommands.h"

class RouteTable;
class SimState;

// The settings service: type labels, UI definitions and changed settings.
class SettingsRoutes {
public:
    explicit SettingsRoutes(SimState& state);
    SettingsRoutes(const SettingsRoutes&) = delete;
    SettingsRoutes& operator=(const SettingsRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    SettingsCommands commands_;
};
