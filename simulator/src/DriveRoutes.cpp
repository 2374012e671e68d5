#include "DriveRoutes.h"

#include "Crypto.h"
#include "Md5Stream.h"
#include "UrlCode.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>

namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kSessionCookie = "CELLARSESSION";
constexpr const char* kTicketPart = "__fcs__jobTicket";
constexpr std::size_t kMaxTicketLength = 4096;
constexpr std::size_t kMaxContentsBody = 64 * 1024;
constexpr std::size_t kChunk = 256 * 1024;

std::map<std::string, std::string> cookiesOf(const httplib::Request& req) {
    std::map<std::string, std::string> out;
    const auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        const std::string& header = it->second;
        std::size_t pos = 0;
        while (pos < header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos) {
                end = header.size();
            }
            std::string item = header.substr(pos, end - pos);
            const auto first = item.find_first_not_of(' ');
            item = first == std::string::npos ? std::string() : item.substr(first);
            const auto eq = item.find('=');
            if (eq != std::string::npos) {
                out[item.substr(0, eq)] = item.substr(eq + 1);
            }
            pos = end + 1;
        }
    }
    return out;
}

void answerText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=UTF-8");
}

void answerJson(httplib::Response& res, int status, const nlohmann::json& json) {
    res.status = status;
    res.set_content(json.dump(), kJson);
}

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

bool plainName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of("/\\\0", 0, 3) == std::string::npos;
}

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

template <class Handler> httplib::Server::Handler guarded(Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        try {
            handler(req, res);
        } catch (const std::exception& e) {
            res.headers.clear();
            answerText(res, 500, std::string("simulator error: ") + e.what());
        } catch (...) {
            res.headers.clear();
            answerText(res, 500, "simulator error");
        }
    };
}

// The state of one upload while its parts arrive.
struct IncomingUpload {
    std::string part;
    std::string ticket;
    std::string storedName;
    int files = 0;
    std::unique_ptr<std::ofstream> out;
    Md5Stream md5;
    std::uintmax_t size = 0;
    bool ok = true;
};

} // namespace

DriveRoutes::DriveRoutes(CloudDrive& drive, const SessionTable& sessions, FaultTable& faults,
                         Counters& counters, std::function<std::string()> baseUrl, Serve serve,
                         std::function<void(int)> sleep)
    : drive_(drive), sessions_(sessions), faults_(faults), counters_(counters),
      baseUrl_(std::move(baseUrl)), serve_(std::move(serve)), sleep_(std::move(sleep)) {}

std::string DriveRoutes::cellarUrl() const {
    return baseUrl_() + "/cellar";
}

bool DriveRoutes::isDriveUrl(const std::string& url) const {
    const std::string base = cellarUrl();
    return url.compare(0, base.size(), base) == 0 &&
           (url.size() == base.size() || url[base.size()] == '/' || url[base.size()] == '?');
}

std::optional<CloudDrive::Session> DriveRoutes::driveSession(const httplib::Request& req,
                                                             std::string* cookie) const {
    const auto cookies = cookiesOf(req);
    const auto it = cookies.find(kSessionCookie);
    if (it == cookies.end() || it->second.empty()) {
        return std::nullopt;
    }
    if (cookie) {
        *cookie = it->second;
    }
    return drive_.session(it->second);
}

void DriveRoutes::add(httplib::Server& server) {
    server.Get(
        "/warden/login", guarded([this](const httplib::Request& req, httplib::Response& res) {
            counters_.countEndpoint("drive-login");
            serve_("drive-login", res,
                   [&](httplib::Response& r, const std::optional<Fault>&) { login(req, r); });
        }));
    server.Get("/cellar/resources/cellar/v1/bos/ticket",
               guarded([this](const httplib::Request& req, httplib::Response& res) {
                   counters_.countEndpoint("drive-ticket");
                   serve_(
                       "drive-ticket", res,
                       [&](httplib::Response& r, const std::optional<Fault>&) { ticket(req, r); });
               }));
    server.Post("/cellar/fcs/upload", [this](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
        try {
            upload(req, res, reader);
        } catch (const std::exception& e) {
            res.headers.clear();
            answerText(res, 500, std::string("simulator error: ") + e.what());
        } catch (...) {
            res.headers.clear();
            answerText(res, 500, "simulator error");
        }
    });
    server.Post(R"(/cellar/resources/cellar/v1/bos/([^/]+)/contents)",
                guarded([this](const httplib::Request& req, httplib::Response& res) {
                    counters_.countEndpoint("drive-contents");
                    const std::string folder = req.matches[1].str();
                    serve_("drive-contents", res,
                           [&](httplib::Response& r, const std::optional<Fault>&) {
                               contents(folder, req, r);
                           });
                }));
    server.Get(R"(/cellar/resources/cellar/v1/bos/([^/]+)/download)",
               guarded([this](const httplib::Request& req, httplib::Response& res) {
                   counters_.countEndpoint("drive-download");
                   const std::string id = req.matches[1].str();
                   serve_("drive-download", res,
                          [&](httplib::Response& r, const std::optional<Fault>&) {
                              download(id, req, r);
                          });
               }));
    server.Get("/cellar/fcs/download",
               guarded([this](const httplib::Request& req, httplib::Response& res) {
                   counters_.countEndpoint("drive-fcs-download");
                   const auto fault = faults_.take("drive-fcs-download");
                   if (fault && fault->kind == "http500") {
                       answerText(res, 500, "simulated file server error");
                       return;
                   }
                   if (fault && fault->kind == "malformed") {
                       res.status = 200;
                       res.set_content("<html><body>simulated proxy page</body></html>",
                                       "text/html; charset=UTF-8");
                       return;
                   }
                   if (fault && fault->kind == "delay") {
                       sleep_(fault->delayMs);
                   }
                   fcsDownload(req, res, fault && fault->kind == "drop");
               }));
}

void DriveRoutes::login(const httplib::Request& req, httplib::Response& res) {
    const auto cookies = cookiesOf(req);
    const auto ticket = cookies.find("CASTGC");
    const auto user = ticket == cookies.end() ? std::nullopt : sessions_.ticketUser(ticket->second);
    if (!user) {
        answerText(res, 401, "no valid single sign-on ticket");
        return;
    }
    const std::string service = req.get_param_value("service");
    if (!isDriveUrl(service)) {
        answerText(res, 400, "parameter service does not name the drive");
        return;
    }
    const std::string cookie = drive_.openSession(*user);
    res.headers.emplace("Set-Cookie",
                        std::string(kSessionCookie) + "=" + cookie + "; Path=/; HttpOnly");
    answerJson(res, 200, {{"user", *user}, {"service", service}});
}

void DriveRoutes::ticket(const httplib::Request& req, httplib::Response& res) {
    std::string cookie;
    const auto session = driveSession(req, &cookie);
    if (!session) {
        answerText(res, 401, "no drive session");
        return;
    }
    if (req.get_header_value("Accept").find("application/json") == std::string::npos) {
        answerText(res, 406, "the ticket is served as JSON only");
        return;
    }
    if (req.get_param_value("tenant").empty()) {
        answerText(res, 400, "parameter tenant is missing");
        return;
    }
    res.headers.emplace("x-zyk-csrftoken", session->csrfToken);
    answerJson(
        res, 200,
        {{"ticket", drive_.issueUploadTicket(cookie)}, {"actionurl", cellarUrl() + "/fcs/upload"}});
}

void DriveRoutes::upload(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    counters_.countEndpoint("drive-upload");
    const auto fault = faults_.take("drive-upload");
    const auto drain = [&] {
        if (req.is_multipart_form_data()) {
            reader([](const httplib::MultipartFormData&) { return true; },
                   [](const char*, std::size_t) { return true; });
        } else {
            reader([](const char*, std::size_t) { return true; });
        }
    };
    if (fault && (fault->kind == "http500" || fault->kind == "malformed")) {
        drain();
        if (fault->kind == "http500") {
            answerText(res, 500, "simulated file server error");
        } else {
            res.status = 200;
            res.set_content("<html><body>simulated proxy page, no receipt</body></html>",
                            "text/html; charset=UTF-8");
        }
        return;
    }
    if (fault && fault->kind == "delay") {
        sleep_(fault->delayMs);
    }
    if (!req.is_multipart_form_data()) {
        drain();
        answerText(res, 400, "the upload must be multipart/form-data");
        return;
    }
    const std::string receipt = "DRVRCPT-" + Crypto::randomHex(16);
    const auto path = drive_.incomingPath(receipt);
    IncomingUpload in;
    std::string error;
    const bool read = reader(
        [&](const httplib::MultipartFormData& item) {
            in.part = item.name;
            if (item.name == "file") {
                if (++in.files > 1 || !plainName(item.filename)) {
                    in.ok = false;
                    error = "one file with a plain name is expected";
                    return true;
                }
                in.storedName = item.filename;
                in.out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
            }
            return true;
        },
        [&](const char* data, std::size_t size) {
            if (in.part == kTicketPart) {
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
    const bool written = in.out && in.out->good();
    in.out.reset();
    std::error_code ec;
    if (!read || !in.ok || in.files != 1 || !written) {
        std::filesystem::remove(path, ec);
        answerText(res, 400, error.empty() ? "the upload could not be read" : error);
        return;
    }
    const auto session = drive_.takeUploadTicket(in.ticket);
    if (!session) {
        std::filesystem::remove(path, ec);
        answerText(res, 403, "unknown upload ticket");
        return;
    }
    const std::string md5 = in.md5.finish();
    drive_.addUpload({receipt, path.filename().string(), in.size, md5});
    res.status = 200;
    res.set_content("<html><body><form>\n<input type='hidden' name='__fcs__jobReceipt' value='" +
                        attributeText(receipt) +
                        "'/>\n<input type='hidden' name='md5:" + attributeText(in.storedName) +
                        "' value='" + md5 + "'/>\n</form></body></html>\n",
                    "text/html; charset=UTF-8");
    if (fault && fault->kind == "drop") {
        // Half of the page, then the connection closes.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        res.set_content_provider(body->size() + 64, "text/html",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body->data(), body->size() / 2);
                                     }
                                     return false;
                                 });
    }
}

void DriveRoutes::contents(const std::string& folderId, const httplib::Request& req,
                           httplib::Response& res) {
    const auto session = driveSession(req);
    if (!session) {
        answerText(res, 401, "no drive session");
        return;
    }
    if (req.get_header_value("X-ZYK-CSRFTOKEN") != session->csrfToken) {
        answerText(res, 403, "missing or wrong CSRF token");
        return;
    }
    if (req.get_header_value("Content-Type").find("application/json") != 0) {
        answerText(res, 415, "the contents are JSON");
        return;
    }
    if (!plainId(folderId) || req.get_param_value("tenant").empty()) {
        answerText(res, 400, "bad folder id or no tenant");
        return;
    }
    if (req.body.size() > kMaxContentsBody) {
        answerText(res, 413, "the contents are too long");
        return;
    }
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || body.value("type", "") != "DriveFile" || !body.contains("title") ||
        !body["title"].is_string() || !body.contains("receipt") || !body["receipt"].is_string()) {
        answerText(res, 400, "a DriveFile with title and receipt is expected");
        return;
    }
    const std::string title = body["title"].get<std::string>();
    if (!plainName(title)) {
        answerText(res, 400, "the title is no plain file name");
        return;
    }
    const auto file = drive_.createFile(body["receipt"].get<std::string>(), title, folderId);
    if (!file) {
        answerText(res, 404, "unknown receipt");
        return;
    }
    answerJson(res, 201,
               {{"id", file->id},
                {"type", "DriveFile"},
                {"title", file->title},
                {"parent", folderId},
                {"size", file->size},
                {"md5", file->md5}});
}

void DriveRoutes::download(const std::string& fileId, const httplib::Request& req,
                           httplib::Response& res) {
    if (!driveSession(req)) {
        answerText(res, 401, "no drive session");
        return;
    }
    if (req.get_param_value("tenant").empty()) {
        answerText(res, 400, "parameter tenant is missing");
        return;
    }
    const auto file = drive_.file(fileId);
    if (!file) {
        answerText(res, 404, "no drive file " + fileId);
        return;
    }
    const std::string ticket = drive_.issueDownloadTicket(fileId);
    answerJson(res, 200,
               {{"url", cellarUrl() + "/fcs/download?__fcs__jobTicket=" + UrlCode::encode(ticket) +
                            "&name=" + UrlCode::encode(file->title)},
                {"title", file->title},
                {"size", file->size}});
}

void DriveRoutes::fcsDownload(const httplib::Request& req, httplib::Response& res, bool drop) {
    const auto id = drive_.downloadTicketFile(req.get_param_value(kTicketPart));
    if (!id) {
        answerText(res, 403, "unknown download ticket");
        return;
    }
    const auto file = drive_.file(*id);
    if (!file) {
        answerText(res, 404, "the drive file is gone");
        return;
    }
    auto in = std::make_shared<std::ifstream>(drive_.contentPath(*id), std::ios::binary);
    if (!*in) {
        answerText(res, 500, "the drive file cannot be read");
        return;
    }
    const std::uintmax_t size = file->size;
    const std::uintmax_t limit = drop ? size / 2 : size;
    res.status = 200;
    res.set_content_provider(
        size, "application/octet-stream",
        [in, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= limit) {
                return false;
            }
            std::vector<char> buffer(std::min<std::size_t>({length, kChunk, limit - offset}));
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in->gcount());
            if (got == 0) {
                return false;
            }
            return sink.write(buffer.data(), got);
        });
}
