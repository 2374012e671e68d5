#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// The platform's cloud drive: its sessions (the CELLARSESSION cookie, each with its CSRF
// token), the FCS tickets it hands out for uploads, the receipts of uploaded contents that wait
// for their drive file, the drive files and the FCS job tickets of their downloads. Contents
// live in a folder of their own, one file per receipt or drive file. Thread-safe.
class CloudDrive {
public:
    struct Session {
        std::string user;
        std::string csrfToken;
    };
    struct Upload {
        std::string receipt;
        std::string storedName;
        std::uintmax_t size = 0;
        std::string md5;
    };
    struct File {
        std::string id;
        std::string title;
        std::string folderId;
        std::uintmax_t size = 0;
        std::string md5;
    };

    explicit CloudDrive(std::filesystem::path folder);

    // A new drive session of the user; returns its cookie value.
    std::string openSession(const std::string& user);
    std::optional<Session> session(const std::string& cookie) const;

    // An upload ticket for the session; used up by the upload that presents it.
    std::string issueUploadTicket(const std::string& sessionCookie);
    // The session of a ticket, which is forgotten.
    std::optional<std::string> takeUploadTicket(const std::string& ticket);

    // Where an upload in progress writes (a name no other upload uses).
    std::filesystem::path incomingPath(const std::string& receipt) const;
    void addUpload(const Upload& upload);
    // Makes a drive file of an upload's contents; the receipt is used up.
    std::optional<File> createFile(const std::string& receipt, const std::string& title,
                                   const std::string& folderId);

    std::optional<File> file(const std::string& id) const;
    std::filesystem::path contentPath(const std::string& id) const;
    // A download ticket for one drive file; valid for several reads (Range requests).
    std::string issueDownloadTicket(const std::string& id);
    std::optional<std::string> downloadTicketFile(const std::string& ticket) const;

    void clear();
    // The drive files with size and md5 for /sim/state, and the number of open sessions.
    nlohmann::json toJson() const;

private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<std::string, Session> sessions_;
    std::map<std::string, std::string> uploadTickets_;
    std::map<std::string, Upload> uploads_;
    std::map<std::string, File> files_;
    std::map<std::string, std::string> downloadTickets_;
};
