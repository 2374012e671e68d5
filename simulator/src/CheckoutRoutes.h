#pragma once

#include "CheckoutCommands.h"

class RouteTable;
class SimState;

// The check-out service: the structure (expand, path) and the download tickets.
class CheckoutRoutes {
public:
    explicit CheckoutRoutes(SimState& state);
    CheckoutRoutes(const CheckoutRoutes&) = delete;
    CheckoutRoutes& operator=(const CheckoutRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    CheckoutCommands commands_;
};
