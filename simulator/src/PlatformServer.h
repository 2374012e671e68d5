#pragma once

#include "CheckinRoutes.h"
#include "CheckoutRoutes.h"
#include "CommandRoutes.h"
#include "ControlRoutes.h"
#include "DriveRoutes.h"
#include "FcsRoutes.h"
#include "ObjectRoutes.h"
#include "RecognitionRoutes.h"
#include "RouteTable.h"
#include "ServicesRoutes.h"
#include "SessionRoutes.h"
#include "SettingsRoutes.h"
#include "SimOptions.h"
#include "SimState.h"

#include <httplib.h>

#include <atomic>

// The HTTP side of the simulator: every service's routes on one loopback port. A service
// (session, objects, check-in, settings, FCS, the platform services, the /sim control) puts
// its commands and endpoints into the route table from its own route file; this class only
// owns them and runs the server.
class PlatformServer {
public:
    explicit PlatformServer(const SimOptions& options);
    PlatformServer(const PlatformServer&) = delete;
    PlatformServer& operator=(const PlatformServer&) = delete;

    // Binds 127.0.0.1 and returns the port; throws when the port cannot be had.
    int bind();
    // Serves until stop().
    void run();
    void stop();

private:
    SimState state_;
    std::atomic<bool> stopIssued_{false};
    httplib::Server server_;
    RouteTable routes_;
    CommandRoutes commandRoutes_;
    SessionRoutes sessionRoutes_;
    ObjectRoutes objectRoutes_;
    SettingsRoutes settingsRoutes_;
    CheckinRoutes checkinRoutes_;
    CheckoutRoutes checkoutRoutes_;
    RecognitionRoutes recognitionRoutes_;
    FcsRoutes fcsRoutes_;
    ServicesRoutes servicesRoutes_;
    DriveRoutes driveRoutes_;
    ControlRoutes controlRoutes_;
};
