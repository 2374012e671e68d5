/*
 * Keeps the drive's bookkeeping in maps behind one mutex and the contents as files in one folder.
 * An upload moves through it in steps: a ticket is taken, contents are written to the incoming
 * path, the upload is registered under its receipt, and createFile renames the contents and turns
 * the receipt into a drive file. Lookups return copies, so results stay usable after the lock is
 * released.
 */
#include "CloudDrive.h"

#include "Crypto.h"

#include <system_error>

CloudDrive::CloudDrive(std::filesystem::path folder) : folder_(std::move(folder)) {
    // This overload throws, so construction fails when the folder can't be created.
    std::filesystem::create_directories(folder_);
}

std::string CloudDrive::openSession(const std::string& user) {
    const std::string cookie = "CS-" + Crypto::randomHex(16);
    std::lock_guard lock(mutex_);
    sessions_[cookie] = Session{user, "CSRF-" + Crypto::randomHex(12)};
    return cookie;
}

std::optional<CloudDrive::Session> CloudDrive::session(const std::string& cookie) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(cookie);
    if (it == sessions_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string CloudDrive::issueUploadTicket(const std::string& sessionCookie) {
    const std::string ticket = "DRVUP-" + Crypto::randomHex(16);
    std::lock_guard lock(mutex_);
    uploadTickets_[ticket] = sessionCookie;
    return ticket;
}

std::optional<std::string> CloudDrive::takeUploadTicket(const std::string& ticket) {
    // Finding and erasing happen under one lock, so two uploads presenting the same ticket can't
    // both succeed.
    std::lock_guard lock(mutex_);
    const auto it = uploadTickets_.find(ticket);
    if (it == uploadTickets_.end()) {
        return std::nullopt;
    }
    // Copied out before the erase, which invalidates the iterator.
    std::string session = it->second;
    uploadTickets_.erase(it);
    return session;
}

std::filesystem::path CloudDrive::incomingPath(const std::string& receipt) const {
    // Needs no lock, as folder_ is not changed after construction; contentPath relies on the same.
    return folder_ / ("incoming_" + receipt);
}

void CloudDrive::addUpload(const Upload& upload) {
    std::lock_guard lock(mutex_);
    uploads_[upload.receipt] = upload;
}

std::optional<CloudDrive::File> CloudDrive::createFile(const std::string& receipt,
                                                       const std::string& title,
                                                       const std::string& folderId) {
    std::lock_guard lock(mutex_);
    const auto it = uploads_.find(receipt);
    if (it == uploads_.end()) {
        return std::nullopt;
    }
    File file{"DF-" + Crypto::randomHex(10), title, folderId, it->second.size, it->second.md5};
    std::error_code ec;
    // The rename comes before any change to the maps: if it fails, the receipt is still registered
    // and createFile can be called again with it.
    std::filesystem::rename(folder_ / it->second.storedName, folder_ / ("file_" + file.id), ec);
    if (ec) {
        return std::nullopt;
    }
    uploads_.erase(it);
    files_[file.id] = file;
    return file;
}

std::optional<CloudDrive::File> CloudDrive::file(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(id);
    if (it == files_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::filesystem::path CloudDrive::contentPath(const std::string& id) const {
    return folder_ / ("file_" + id);
}

std::string CloudDrive::issueDownloadTicket(const std::string& id) {
    // Characters that need encoding in a query, so the client must decode the ticket.
    const std::string ticket = "DRVDL+" + Crypto::randomHex(12) + "/" + Crypto::randomHex(4);
    std::lock_guard lock(mutex_);
    downloadTickets_[ticket] = id;
    return ticket;
}

std::optional<std::string> CloudDrive::downloadTicketFile(const std::string& ticket) const {
    std::lock_guard lock(mutex_);
    const auto it = downloadTickets_.find(ticket);
    if (it == downloadTickets_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void CloudDrive::clear() {
    // Held until the folder is recreated, so no createFile can rename contents in the middle of
    // the removal.
    std::lock_guard lock(mutex_);
    sessions_.clear();
    uploadTickets_.clear();
    uploads_.clear();
    files_.clear();
    downloadTickets_.clear();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    std::filesystem::create_directories(folder_, ec);
}

nlohmann::json CloudDrive::toJson() const {
    std::lock_guard lock(mutex_);
    auto files = nlohmann::json::array();
    for (const auto& [id, file] : files_) {
        files.push_back({{"id", file.id},
                         {"title", file.title},
                         {"folderid", file.folderId},
                         {"size", file.size},
                         {"md5", file.md5}});
    }
    // An upload counts as pending from addUpload until createFile succeeds.
    return {{"files", files}, {"sessions", sessions_.size()}, {"pending_uploads", uploads_.size()}};
}
