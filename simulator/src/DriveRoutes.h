#pragma once

#include "CloudDrive.h"

#include <httplib.h>

#include <optional>
#include <string>

class RouteTable;
class SimState;

// The cloud drive's HTTP side, under the base URLs the services information names: the drive
// log-in of the login service ({WARDEN}login), the re-authentication of a drive service, the
// FCS ticket answer ({Cellar}/resources/cellar/v1/bos/ticket) with the CSRF token, the FCS
// upload of the contents, the contents POST that makes the drive file, the download answer
// and the FCS download. Each endpoint takes the injected faults of its target: drive-login,
// drive-reauth, drive-ticket, drive-upload, drive-contents, drive-download, drive-fcs-download.
class DriveRoutes {
public:
    explicit DriveRoutes(SimState& state);
    DriveRoutes(const DriveRoutes&) = delete;
    DriveRoutes& operator=(const DriveRoutes&) = delete;

    void addTo(RouteTable& routes);

    // Where the CAS transient information of a service sends its re-authentication: the
    // drive's own path for a drive URL, the dashboard's otherwise.
    static std::string reauthPath(const SimState& state, const std::string& service);
    static bool isDriveUrl(const SimState& state, const std::string& url);

private:
    void login(const httplib::Request& req, httplib::Response& res);
    void ticket(const httplib::Request& req, httplib::Response& res);
    void upload(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader);
    void contents(const httplib::Request& req, httplib::Response& res);
    void download(const httplib::Request& req, httplib::Response& res);
    void fcsDownload(const httplib::Request& req, httplib::Response& res, bool drop);
    std::optional<CloudDrive::Session> driveSession(const httplib::Request& req,
                                                    std::string* cookie = nullptr) const;
    std::string cellarUrl() const;

    SimState& state_;
};
