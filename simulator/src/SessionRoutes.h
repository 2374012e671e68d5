#pragma once

#include "SessionCommands.h"

class RouteTable;
class SimState;

// The session service: log-in, log-out and keep-alive commands, the session check, CAS
// transient tickets and the warden's re-authentication.
class SessionRoutes {
public:
    explicit SessionRoutes(SimState& state);
    SessionRoutes(const SessionRoutes&) = delete;
    SessionRoutes& operator=(const SessionRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    SimState& state_;
    SessionCommands commands_;
};
