#pragma once

#include "RecognitionCommands.h"

class RouteTable;
class SimState;

// The recognition service: local repository details and lock and unlock.
class RecognitionRoutes {
public:
    explicit RecognitionRoutes(SimState& state);
    RecognitionRoutes(const RecognitionRoutes&) = delete;
    RecognitionRoutes& operator=(const RecognitionRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    RecognitionCommands commands_;
};
