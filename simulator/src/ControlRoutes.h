#pragma once

#include <httplib.h>

class RouteTable;
class SimState;

// The control endpoints for tests, /sim/*: state, faults, reset and configuration.
class ControlRoutes {
public:
    explicit ControlRoutes(SimState& state);
    ControlRoutes(const ControlRoutes&) = delete;
    ControlRoutes& operator=(const ControlRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    SimState& state_;
    void writeState(httplib::Response& res);
    void addFaults(const httplib::Request& req, httplib::Response& res);
};
