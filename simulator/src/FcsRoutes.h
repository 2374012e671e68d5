#pragma once

#include "FcsUpload.h"

class RouteTable;
class SimState;

// The file collaboration server (FCS): the upload.
class FcsRoutes {
public:
    explicit FcsRoutes(SimState& state);
    FcsRoutes(const FcsRoutes&) = delete;
    FcsRoutes& operator=(const FcsRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    SimState& state_;
    FcsUpload upload_;
};
