/*
 * Simulates a cloud drive with its log-in, file upload and file download. A client trades its
 * single sign-on ticket for a drive session cookie, fetches an upload ticket and a CSRF token with
 * it, streams the file to the upload URL and gets a receipt in an HTML form. Posting that receipt
 * to a folder's contents turns the upload into a drive file. A download goes the other way: the
 * session gets a URL with a ticket, and that URL delivers the bytes. Sessions, tickets, receipts
 * and files live in the shared CloudDrive, and injected faults can fail, delay or cut off the
 * transfers.
 */
#include "DriveRoutes.h"

#include "BusySpans.h"
#include "Crypto.h"
#include "Http.h"
#include "Md5Stream.h"
#include "RouteTable.h"
#include "SimState.h"
#include "UrlCode.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>

namespace {

constexpr const char* kSessionCookie = "CELLARSESSION";
// Names both the form part of an upload and the query parameter of a download URL.
constexpr const char* kTicketPart = "__fcs__jobTicket";
constexpr std::size_t kMaxTicketLength = 4096;
constexpr std::size_t kMaxContentsBody = 64 * 1024;
// Upper bound of the buffer for one read while a file is sent.
constexpr std::size_t kChunk = 256 * 1024;

// Escapes text for an HTML attribute in single quotes, as the receipt page uses them. Double
// quotes can stay as they are there. The text a&b's becomes a&amp;b&#39;s.
std::string attributeText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '<':
            out += "&lt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Accepts a single path component of 1 to 255 bytes. The explicit count of 3 makes the search
// include the NUL character, at which a plain C string would end.
bool plainName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of("/\\\0", 0, 3) == std::string::npos;
}

// Accepts 1 to 64 letters, digits, hyphens and underscores. The cast matters because isalnum is
// undefined for negative char values.
bool plainId(const std::string& id) {
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (const char c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// The state of one upload while its parts arrive.
struct IncomingUpload {
    // Name of the part that is arriving now; the data callback gets bytes without a name and looks
    // here to see where they belong.
    std::string part;
    std::string ticket;
    std::string storedName;
    // Counts the parts named "file"; exactly one is accepted in the end.
    int files = 0;
    std::unique_ptr<std::ofstream> out;
    Md5Stream md5;
    std::uintmax_t size = 0;
    // Turns false at the first rule broken; later file bytes are then read but not stored.
    bool ok = true;
};

} // namespace

DriveRoutes::DriveRoutes(SimState& state) : state_(state) {}

std::string DriveRoutes::cellarUrl() const {
    return state_.baseUrl() + "/cellar";
}

// A match of the prefix alone is not enough: the base must end the URL or be followed by a slash
// or a question mark. So a path /cellar/fcs belongs to the drive, and /cellarium does not.
bool DriveRoutes::isDriveUrl(const SimState& state, const std::string& url) {
    const std::string base = state.baseUrl() + "/cellar";
    return url.compare(0, base.size(), base) == 0 &&
           (url.size() == base.size() || url[base.size()] == '/' || url[base.size()] == '?');
}

std::string DriveRoutes::reauthPath(const SimState& state, const std::string& service) {
    return isDriveUrl(state, service) ? "/warden/drive/reauth" : "/warden/reauth";
}

// Finds the session through the request's cookie. The optional out parameter receives the cookie's
// value, which ticket needs to issue an upload ticket; it is set before the lookup, so it says
// nothing about whether the session exists.
std::optional<CloudDrive::Session> DriveRoutes::driveSession(const httplib::Request& req,
                                                             std::string* cookie) const {
    const auto cookies = Http::cookies(req);
    const auto it = cookies.find(kSessionCookie);
    if (it == cookies.end() || it->second.empty()) {
        return std::nullopt;
    }
    if (cookie) {
        *cookie = it->second;
    }
    return state_.drive.session(it->second);
}

void DriveRoutes::addTo(RouteTable& routes) {
    routes.get("/warden/login", "drive-login",
               [this](const httplib::Request& req, httplib::Response& res) { login(req, res); });
    routes.get(
        "/warden/drive/reauth", "drive-reauth",
        [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Accept").find("json") == std::string::npos) {
                Http::text(res, 406, "the re-authentication is served as JSON only");
                return;
            }
            Http::json(res, 200, {{"xzyk_service_redirect_url", req.get_param_value("service")}});
        });
    routes.get("/cellar/resources/cellar/v1/bos/ticket", "drive-ticket",
               [this](const httplib::Request& req, httplib::Response& res) { ticket(req, res); });
    // Registered as a streamed route so that the handler pulls the body through the reader and
    // writes it to disk piece by piece, without holding a whole file in memory.
    routes.postStreamed("/cellar/fcs/upload",
                        [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
                            upload(req, res, reader);
                            BusySpans::markHandled();
                        });
    routes.post(
        R"(/cellar/resources/cellar/v1/bos/([^/]+)/contents)", "drive-contents",
        [this](const httplib::Request& req, httplib::Response& res) { contents(req, res); });
    routes.get(R"(/cellar/resources/cellar/v1/bos/([^/]+)/download)", "drive-download",
               [this](const httplib::Request& req, httplib::Response& res) { download(req, res); });
    // Registered on the server itself, so this handler does its own counting and takes its own
    // fault. Drop is passed on to fcsDownload because it takes effect only while the body is being
    // sent.
    routes.server().Get("/cellar/fcs/download",
                        Http::guarded([this](const httplib::Request& req, httplib::Response& res) {
                            state_.counters.countEndpoint("drive-fcs-download");
                            const auto fault = state_.faults.take("drive-fcs-download");
                            if (fault && fault->is(FaultKind::Http500)) {
                                Http::text(res, 500, "simulated file server error");
                                return;
                            }
                            if (fault && fault->is(FaultKind::Malformed)) {
                                res.status = 200;
                                res.set_content("<html><body>simulated proxy page</body></html>",
                                                "text/html; charset=UTF-8");
                                return;
                            }
                            if (fault && fault->is(FaultKind::Delay)) {
                                state_.sleepBounded(fault->delayMs);
                            }
                            fcsDownload(req, res, fault && fault->is(FaultKind::Drop));
                        }));
}

void DriveRoutes::login(const httplib::Request& req, httplib::Response& res) {
    const auto cookies = Http::cookies(req);
    const auto ticket = cookies.find("CASTGC");
    // The single sign-on ticket arrives as a cookie; a missing cookie and a ticket without a user
    // both end in the 401 below.
    const auto user =
        ticket == cookies.end() ? std::nullopt : state_.sessions.ticketUser(ticket->second);
    if (!user) {
        Http::text(res, 401, "no valid single sign-on ticket");
        return;
    }
    const std::string service = req.get_param_value("service");
    // The log-in answers only for a service URL of this drive, and it checks this before a session
    // is opened.
    if (!isDriveUrl(state_, service)) {
        Http::text(res, 400, "parameter service does not name the drive");
        return;
    }
    const std::string cookie = state_.drive.openSession(*user);
    res.headers.emplace("Set-Cookie",
                        std::string(kSessionCookie) + "=" + cookie + "; Path=/; HttpOnly");
    Http::json(res, 200, {{"user", *user}, {"service", service}});
}

// Hands out what an upload needs: the ticket and the upload URL in the body, and in a header the
// CSRF token that contents asks for later.
void DriveRoutes::ticket(const httplib::Request& req, httplib::Response& res) {
    std::string cookie;
    const auto session = driveSession(req, &cookie);
    if (!session) {
        Http::text(res, 401, "no drive session");
        return;
    }
    if (req.get_header_value("Accept").find("application/json") == std::string::npos) {
        Http::text(res, 406, "the ticket is served as JSON only");
        return;
    }
    if (req.get_param_value("tenant").empty()) {
        Http::text(res, 400, "parameter tenant is missing");
        return;
    }
    res.headers.emplace("x-zyk-csrftoken", session->csrfToken);
    Http::json(res, 200,
               {{"ticket", state_.drive.issueUploadTicket(cookie)},
                {"actionurl", cellarUrl() + "/fcs/upload"}});
}

// Reads the body as a stream, in which the ticket part and the file part may come in either order.
// The file goes straight to a path named after a new receipt while its MD5 and size are added up.
// Only after the last byte are the form and the ticket judged, and each refusal at that point
// deletes the file again. The receipt is recorded last, so contents can find only complete
// uploads.
void DriveRoutes::upload(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    state_.counters.countEndpoint("drive-upload");
    const auto fault = state_.faults.take("drive-upload");
    // Reads the body and throws it away. On a kept-alive connection, bytes left unread would be
    // taken for the start of the next request. The reader wants two callbacks for a multipart body
    // and one for any other.
    const auto drain = [&] {
        if (req.is_multipart_form_data()) {
            reader([](const httplib::MultipartFormData&) { return true; },
                   [](const char*, std::size_t) { return true; });
        } else {
            reader([](const char*, std::size_t) { return true; });
        }
        BusySpans::markReceived();
    };
    // Both faults answer without storing anything and leave the upload ticket untouched. Malformed
    // is sent with status 200, so a client notices it only by the missing receipt.
    if (fault && (fault->is(FaultKind::Http500) || fault->is(FaultKind::Malformed))) {
        drain();
        if (fault->is(FaultKind::Http500)) {
            Http::text(res, 500, "simulated file server error");
        } else {
            res.status = 200;
            res.set_content("<html><body>simulated proxy page, no receipt</body></html>",
                            "text/html; charset=UTF-8");
        }
        return;
    }
    if (fault && fault->is(FaultKind::Delay)) {
        state_.sleepBounded(fault->delayMs);
    }
    if (!req.is_multipart_form_data()) {
        drain();
        Http::text(res, 400, "the upload must be multipart/form-data");
        return;
    }
    const std::string receipt = "DRVRCPT-" + Crypto::randomHex(16);
    const auto path = state_.drive.incomingPath(receipt);
    IncomingUpload in;
    std::string error;
    const bool read = reader(
        [&](const httplib::MultipartFormData& item) {
            in.part = item.name;
            if (item.name == "file") {
                if (++in.files > 1 || !plainName(item.filename)) {
                    in.ok = false;
                    error = "one file with a plain name is expected";
                    // Returning true although the part is refused keeps the reader going to the
                    // end of the body, so that the client gets the 400 with this message; false
                    // would break off the read.
                    return true;
                }
                in.storedName = item.filename;
                in.out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
            }
            return true;
        },
        [&](const char* data, std::size_t size) {
            if (in.part == kTicketPart) {
                // Tested before appending, as a part can arrive in several pieces: with 4000 bytes
                // held, a piece of 200 is refused.
                if (in.ticket.size() + size > kMaxTicketLength) {
                    in.ok = false;
                    error = "the ticket is too long";
                    return true;
                }
                in.ticket.append(data, size);
            } else if (in.part == "file" && in.ok && in.out) {
                in.out->write(data, static_cast<std::streamsize>(size));
                in.md5.update(std::string_view(data, size));
                in.size += size;
            }
            return true;
        });
    BusySpans::markReceived();
    // The stream's state has to be read before reset destroys the stream. The reset also closes
    // the file, which must happen before it is removed or used under its receipt.
    const bool written = in.out && in.out->good();
    in.out.reset();
    std::error_code ec;
    if (!read || !in.ok || in.files != 1 || !written) {
        std::filesystem::remove(path, ec);
        Http::text(res, 400, error.empty() ? "the upload could not be read" : error);
        return;
    }
    // Only a readable upload with one file gets this far, so a broken one does not use up its
    // ticket. A form without a ticket part arrives here with empty text.
    const auto session = state_.drive.takeUploadTicket(in.ticket);
    if (!session) {
        std::filesystem::remove(path, ec);
        Http::text(res, 403, "unknown upload ticket");
        return;
    }
    // The digest is finished once, after the last piece, and is used for both the record and the
    // page.
    const std::string md5 = in.md5.finish();
    state_.drive.addUpload({receipt, path.filename().string(), in.size, md5});
    res.status = 200;
    // The page carries two hidden fields: the receipt, and the MD5 under a name made of "md5:" and
    // the uploaded file's name. That name comes from the client and is therefore escaped.
    res.set_content("<html><body><form>\n<input type='hidden' name='__fcs__jobReceipt' value='" +
                        attributeText(receipt) +
                        "'/>\n<input type='hidden' name='md5:" + attributeText(in.storedName) +
                        "' value='" + md5 + "'/>\n</form></body></html>\n",
                    "text/html; charset=UTF-8");
    // By now the upload is recorded, so the client sees a failed transfer although the drive holds
    // the file.
    if (fault && fault->is(FaultKind::Drop)) {
        // Half of the page, then the connection closes.
        auto body = std::make_shared<std::string>(std::move(res.body));
        // A moved-from string has no guaranteed content, and a body that is not empty would be
        // sent in place of the provider's output.
        res.body.clear();
        // The announced length is 64 bytes more than the page, and only half of the page is
        // written before the provider returns false. A page of 300 bytes is announced as 364 and
        // stops after 150, so the client can tell that it is incomplete.
        res.set_content_provider(body->size() + 64, "text/html",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body->data(), body->size() / 2);
                                     }
                                     return false;
                                 });
    }
}

// Turns an upload into a drive file in the folder named by the path. The session is checked first
// because the CSRF token is compared with the one stored in it, and the body is parsed only after
// all header, id and length checks have passed.
void DriveRoutes::contents(const httplib::Request& req, httplib::Response& res) {
    const std::string folderId = req.matches[1].str();
    const auto session = driveSession(req);
    if (!session) {
        Http::text(res, 401, "no drive session");
        return;
    }
    if (req.get_header_value("X-ZYK-CSRFTOKEN") != session->csrfToken) {
        Http::text(res, 403, "missing or wrong CSRF token");
        return;
    }
    // The type must stand at the start of the header: "application/json; charset=utf-8" passes,
    // while a missing header gives npos and is refused as well.
    if (req.get_header_value("Content-Type").find("application/json") != 0) {
        Http::text(res, 415, "the contents are JSON");
        return;
    }
    if (!plainId(folderId) || req.get_param_value("tenant").empty()) {
        Http::text(res, 400, "bad folder id or no tenant");
        return;
    }
    if (req.body.size() > kMaxContentsBody) {
        Http::text(res, 413, "the contents are too long");
        return;
    }
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    // The type checks come before the get calls below, which would throw on a title or receipt
    // that is not text.
    if (!body.is_object() || body.value("type", "") != "DriveFile" || !body.contains("title") ||
        !body["title"].is_string() || !body.contains("receipt") || !body["receipt"].is_string()) {
        Http::text(res, 400, "a DriveFile with title and receipt is expected");
        return;
    }
    const std::string title = body["title"].get<std::string>();
    if (!plainName(title)) {
        Http::text(res, 400, "the title is no plain file name");
        return;
    }
    // The receipt is the only tie to the earlier upload. The file takes its title from this
    // request and not from the name given in the upload form.
    const auto file = state_.drive.createFile(body["receipt"].get<std::string>(), title, folderId);
    if (!file) {
        Http::text(res, 404, "unknown receipt");
        return;
    }
    Http::json(res, 201,
               {{"id", file->id},
                {"type", "DriveFile"},
                {"title", file->title},
                {"parent", folderId},
                {"size", file->size},
                {"md5", file->md5}});
}

// First step of a download: it sends no bytes but a URL that carries a fresh ticket, along with
// the title and size. The second step is fcsDownload behind that URL.
void DriveRoutes::download(const httplib::Request& req, httplib::Response& res) {
    const std::string fileId = req.matches[1].str();
    if (!driveSession(req)) {
        Http::text(res, 401, "no drive session");
        return;
    }
    if (req.get_param_value("tenant").empty()) {
        Http::text(res, 400, "parameter tenant is missing");
        return;
    }
    const auto file = state_.drive.file(fileId);
    if (!file) {
        Http::text(res, 404, "no drive file " + fileId);
        return;
    }
    const std::string ticket = state_.drive.issueDownloadTicket(fileId);
    // Ticket and title are encoded because a character such as & in a title would otherwise end
    // the query parameter early.
    Http::json(res, 200,
               {{"url", cellarUrl() + "/fcs/download?__fcs__jobTicket=" + UrlCode::encode(ticket) +
                            "&name=" + UrlCode::encode(file->title)},
                {"title", file->title},
                {"size", file->size}});
}

// Sends the file that the ticket stands for; the ticket from the URL takes the place of the
// session cookie here. With drop set, the transfer ends halfway.
void DriveRoutes::fcsDownload(const httplib::Request& req, httplib::Response& res, bool drop) {
    const auto id = state_.drive.downloadTicketFile(req.get_param_value(kTicketPart));
    if (!id) {
        Http::text(res, 403, "unknown download ticket");
        return;
    }
    const auto file = state_.drive.file(*id);
    if (!file) {
        Http::text(res, 404, "the drive file is gone");
        return;
    }
    // The provider runs after this method has returned, so it shares ownership of the stream. A
    // shared_ptr also keeps the lambda copyable, which std::function requires.
    auto in = std::make_shared<std::ifstream>(state_.drive.contentPath(*id), std::ios::binary);
    if (!*in) {
        Http::text(res, 500, "the drive file cannot be read");
        return;
    }
    const std::uintmax_t size = file->size;
    // The full size is announced in either case. With drop, a file of 1000 bytes stops after 500,
    // which the client sees as a broken transfer.
    const std::uintmax_t limit = drop ? size / 2 : size;
    res.status = 200;
    res.set_content_provider(
        size, "application/octet-stream",
        [in, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= limit) {
                return false;
            }
            // Takes the smallest of what the server asks for, one chunk and what is left up to the
            // limit, so a dropped transfer stops exactly at its limit.
            std::vector<char> buffer(std::min<std::size_t>({length, kChunk, limit - offset}));
            // The server names the offset of every piece, so the position is set each time and not
            // assumed from the last read.
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in->gcount());
            // Nothing read means that the file on disk is shorter than its recorded size;
            // returning false ends the transfer, where going on would ask for the same offset
            // again.
            if (got == 0) {
                return false;
            }
            return sink.write(buffer.data(), got);
        });
}
