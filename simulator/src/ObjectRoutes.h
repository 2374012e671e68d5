#pragma once

#include "ObjectCommands.h"

class RouteTable;
class SimState;

// The object service: search and object details.
class ObjectRoutes {
public:
    explicit ObjectRoutes(SimState& state);
    ObjectRoutes(const ObjectRoutes&) = delete;
    ObjectRoutes& operator=(const ObjectRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    ObjectCommands commands_;
};
