#pragma once

#include "CheckinCommands.h"

class RouteTable;
class SimState;

// The check-in service: upload tickets, the metadata, the asynchronous acknowledgement and
// the commit.
class CheckinRoutes {
public:
    explicit CheckinRoutes(SimState& state);
    CheckinRoutes(const CheckinRoutes&) = delete;
    CheckinRoutes& operator=(const CheckinRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    CheckinCommands commands_;
};
