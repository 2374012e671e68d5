/*
 * Ties the upload and download endpoints to one shared simulator state and registers them in a
 * route table.
 */
#pragma once

#include "FcsDownload.h"
#include "FcsUpload.h"

class RouteTable;
class SimState;

// The file collaboration server (FCS): the upload and the download.
class FcsRoutes {
public:
    explicit FcsRoutes(SimState& state);
    FcsRoutes(const FcsRoutes&) = delete;
    FcsRoutes& operator=(const FcsRoutes&) = delete;

    void addTo(RouteTable& routes);

private:
    void upload(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader);
    void issueTestTicket(const httplib::Request& req, httplib::Response& res);

    // Held by reference, so the state must outlive this object.
    SimState& state_;
    FcsUpload upload_;
    FcsDownload download_;
};
