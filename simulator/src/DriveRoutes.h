#pragma once

#include "CloudDrive.h"
#include "Counters.h"
#include "Fault.h"
#include "FaultTable.h"
#include "SessionTable.h"

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

// The cloud drive's HTTP side, under the base URLs the services information names: the drive
// log-in of the login service ({WARDEN}login), the FCS ticket answer ({Cellar}/resources/
// cellar/v1/bos/ticket) with the CSRF token, the FCS upload of the contents, the contents POST
// that makes the drive file, the download answer and the FCS download. Each endpoint takes the
// injected faults of its target: drive-login, drive-ticket, drive-upload, drive-contents,
// drive-download, drive-fcs-download (the re-authentication of a drive service answers under
// drive-reauth).
class DriveRoutes {
public:
    using Work = std::function<void(httplib::Response&, const std::optional<Fault>&)>;
    // Applies the faults of a target around the work (http500, malformed, delay, drop).
    using Serve = std::function<void(const std::string&, httplib::Response&, const Work&)>;

    DriveRoutes(CloudDrive& drive, const SessionTable& sessions, FaultTable& faults,
                Counters& counters, std::function<std::string()> baseUrl, Serve serve,
                std::function<void(int)> sleep);

    void add(httplib::Server& server);
    // True for a URL of the drive's service (the redirect target of its re-authentication).
    bool isDriveUrl(const std::string& url) const;

private:
    void login(const httplib::Request& req, httplib::Response& res);
    void ticket(const httplib::Request& req, httplib::Response& res);
    void upload(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader);
    void contents(const std::string& folderId, const httplib::Request& req, httplib::Response& res);
    void download(const std::string& fileId, const httplib::Request& req, httplib::Response& res);
    void fcsDownload(const httplib::Request& req, httplib::Response& res, bool drop);
    std::optional<CloudDrive::Session> driveSession(const httplib::Request& req,
                                                    std::string* cookie = nullptr) const;
    std::string cellarUrl() const;

    CloudDrive& drive_;
    const SessionTable& sessions_;
    FaultTable& faults_;
    Counters& counters_;
    std::function<std::string()> baseUrl_;
    Serve serve_;
    std::function<void(int)> sleep_;
};
