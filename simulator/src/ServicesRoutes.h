#pragma once

#include <string>

class RouteTable;
class SimState;

// The platform around the PLM server: the alive check, the services registry, the
// dashboard environment list and the stub dashboard.
class ServicesRoutes {
public:
    explicit ServicesRoutes(SimState& state);
    ServicesRoutes(const ServicesRoutes&) = delete;
    ServicesRoutes& operator=(const ServicesRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    SimState& state_;
    std::string servicesJson(const std::string& tenant) const;
};
