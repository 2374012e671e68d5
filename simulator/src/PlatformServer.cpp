#include "PlatformServer.h"

#include "Crypto.h"
#include "DemoSeed.h"
#include "Envelope.h"
#include "UrlCode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kXml = "application/xml; charset=UTF-8";
constexpr const char* kJson = "application/json";
constexpr const char* kLoginCommand = "handleLoginExCommandForPLMCSA";
constexpr int kMaxDelayMs = 30000;

std::filesystem::path databaseFile(const std::filesystem::path& dataDir) {
    std::filesystem::create_directories(dataDir);
    return dataDir / "sim.sqlite";
}

std::map<std::string, std::string> parseCookies(const std::string& header) {
    std::map<std::string, std::string> out;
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
    return out;
}

std::map<std::string, std::string> requestCookies(const httplib::Request& req) {
    std::map<std::string, std::string> out;
    const auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        for (auto& [name, value] : parseCookies(it->second)) {
            out[name] = value;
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

std::string withJobId(const std::string& envelopeText, const std::string& jobId) {
    pugi::xml_document doc;
    if (!doc.load_string(envelopeText.c_str())) {
        return envelopeText;
    }
    auto root = doc.document_element();
    auto attribute = root.attribute("jobid");
    if (!attribute) {
        attribute = root.append_attribute("jobid");
    }
    attribute = jobId.c_str();
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// Wraps a handler so that no exception reaches the HTTP library.
httplib::Server::Handler guarded(httplib::Server::Handler handler) {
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

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

PlatformServer::PlatformServer(const SimOptions& options)
    : options_(options), store_(databaseFile(options.dataDir)), ledger_(store_),
      vault_(options.dataDir / "vault"), sessionCommands_(store_, sessions_, counters_, config_),
      objectCommands_(store_, config_), settingsCommands_(store_, sessions_),
      checkinCommands_(store_, ledger_, vault_, config_, [this] { return baseUrl(); }),
      recognitionCommands_(store_, ledger_), fcsUpload_(ledger_, vault_) {
    if (options_.seed == "demo") {
        DemoSeed::load(store_, vault_);
    }
    auto search = [this](const CommandRequest& r) { return objectCommands_.search(r); };
    commands_[kLoginCommand] = [this](const CommandRequest& r) {
        return sessionCommands_.login(r);
    };
    commands_["handleLogoutCommand"] = [this](const CommandRequest& r) {
        return sessionCommands_.logout(r);
    };
    commands_["updateClientExistance"] = [this](const CommandRequest& r) {
        return sessionCommands_.keepAlive(r);
    };
    commands_["handleSearchCommand"] = search;
    commands_["findObjects"] = search;
    commands_["handleZUvuObjDetailsCommand"] = [this](const CommandRequest& r) {
        return objectCommands_.details(r);
    };
    commands_["getNLSForUPSAdminType"] = [this](const CommandRequest& r) {
        return settingsCommands_.typeLabels(r);
    };
    commands_["handleUIDefinitionCommand"] = [this](const CommandRequest& r) {
        return settingsCommands_.uiDefinition(r);
    };
    commands_["changeSettings"] = [this](const CommandRequest& r) {
        return settingsCommands_.changeSettings(r);
    };
    commands_["getMultipleTicketsForCheckin"] = [this](const CommandRequest& r) {
        return checkinCommands_.tickets(r);
    };
    commands_["handleXCheckinExCommand"] = [this](const CommandRequest& r) {
        return checkinCommands_.metadata(r);
    };
    // The acknowledgement of an asynchronous check-in: the work follows as usual.
    commands_["createAsynchronousResponse"] = [](const CommandRequest& r) {
        CommandReply reply;
        reply.cname = r.param("cname").empty() ? std::string("checkinEx") : r.param("cname");
        Envelope envelope(reply.cname);
        envelope.info().append_child("asynchronous").append_attribute("accepted") = "true";
        reply.envelope = envelope.text();
        return reply;
    };
    commands_["handleCheckinExCommitCommand"] = [this](const CommandRequest& r) {
        return checkinCommands_.commit(r);
    };
    commands_["getLRDDetails"] = [this](const CommandRequest& r) {
        return recognitionCommands_.lrdDetails(r);
    };
    commands_["handleXLockUnlockExCommand"] = [this](const CommandRequest& r) {
        return recognitionCommands_.lockUnlock(r);
    };

    server_.set_read_timeout(10, 0);
    server_.set_write_timeout(10, 0);
    // Short, so a stop does not wait long for idle connections of clients.
    server_.set_keep_alive_timeout(1);
    server_.set_tcp_nodelay(true); // no 40 ms wait for the last segment of an answer
    server_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            answerText(res, 500, "simulator error");
        });
    routes();
}

int PlatformServer::bind() {
    if (options_.port == 0) {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("cannot bind a free port on 127.0.0.1");
        }
    } else {
        if (!server_.bind_to_port("127.0.0.1", options_.port)) {
            throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(options_.port));
        }
        port_ = options_.port;
    }
    return port_;
}

void PlatformServer::run() {
    server_.listen_after_bind();
}

void PlatformServer::stop() {
    stopping_ = true;
    // The library's stop only acts on a running server; the shutdown watcher calls again
    // until it has.
    if (server_.is_running() && !stopIssued_.exchange(true)) {
        server_.stop();
    }
}

std::string PlatformServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::optional<Session> PlatformServer::sessionOf(const httplib::Request& req) const {
    const auto cookies = requestCookies(req);
    const auto it = cookies.find("PLMSESSION");
    if (it == cookies.end() || it->second.empty()) {
        return std::nullopt;
    }
    return sessions_.find(it->second);
}

void PlatformServer::sleepBounded(int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(std::clamp(milliseconds, 0, kMaxDelayMs));
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PlatformServer::cutAfterHalf(httplib::Response& res) {
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    if (type.empty()) {
        type = "text/plain";
    }
    // Announce more than is ever written, write half, then give up: the library closes the
    // connection in the middle of the body.
    const std::size_t announced = body->size() + 64;
    res.set_content_provider(announced, type,
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && body->size() > 1) {
                                     sink.write(body->data(), body->size() / 2);
                                 }
                                 return false;
                             });
}

void PlatformServer::serve(const std::string& target, httplib::Response& res, const Work& work) {
    const auto fault = faults_.take(target);
    if (fault) {
        if (fault->kind == "http500") {
            answerText(res, 500, "simulated server error");
            return;
        }
        if (fault->kind == "malformed") {
            res.status = 200;
            res.set_content("<html><body>simulated proxy page, not an answer", kXml);
            return;
        }
        if (fault->kind == "delay") {
            sleepBounded(fault->delayMs);
        }
    }
    work(res, fault);
    if (fault && fault->kind == "drop") {
        cutAfterHalf(res);
    }
}

void PlatformServer::routes() {
    server_.Post(R"(/plmcsa/command/([^/]+))",
                 guarded([this](const httplib::Request& req, httplib::Response& res) {
                     const std::string name = req.matches[1].str();
                     counters_.countCommand(name);
                     serve(name, res, [&](httplib::Response& r, const std::optional<Fault>& fault) {
                         runCommand(name, req, r, fault);
                     });
                 }));
    server_.Post(R"(/plmcsa/status/([^/]+))",
                 guarded([this](const httplib::Request& req, httplib::Response& res) {
                     counters_.countEndpoint("status");
                     const std::string jobId = req.matches[1].str();
                     serve("status", res, [&](httplib::Response& r, const std::optional<Fault>&) {
                         pollJob(jobId, req, r);
                     });
                 }));
    server_.Get("/plmcsa/alive", guarded([this](const httplib::Request&, httplib::Response& res) {
                    counters_.countEndpoint("alive");
                    serve("alive", res, [](httplib::Response& r, const std::optional<Fault>&) {
                        answerText(r, 200, "alive");
                    });
                }));
    server_.Get("/plmcsa/session",
                guarded([this](const httplib::Request& req, httplib::Response& res) {
                    counters_.countEndpoint("session");
                    serve("session", res, [&](httplib::Response& r, const std::optional<Fault>&) {
                        const auto session = sessionOf(req);
                        if (session) {
                            answerJson(r, 200,
                                       {{"user", session->user},
                                        {"securitycontext", session->securityContext}});
                        } else if (!options_.authRequired) {
                            answerJson(r, 200, {{"user", ""}, {"securitycontext", ""}});
                        } else {
                            answerText(r, 401, "no valid session");
                        }
                    });
                }));
    server_.Get("/api/v1/platform/instance",
                guarded([this](const httplib::Request& req, httplib::Response& res) {
                    counters_.countEndpoint("services");
                    serve("services", res, [&](httplib::Response& r, const std::optional<Fault>&) {
                        const std::string tenant = req.get_param_value("id");
                        if (tenant.empty()) {
                            answerText(r, 400, "parameter id (the tenant) is missing");
                            return;
                        }
                        r.set_content(servicesJson(tenant), kJson);
                    });
                }));
    server_.Get("/api/v1/services",
                guarded([this](const httplib::Request&, httplib::Response& res) {
                    counters_.countEndpoint("services");
                    serve("services", res, [&](httplib::Response& r, const std::optional<Fault>&) {
                        r.set_content(servicesJson("T1"), kJson);
                    });
                }));
    server_.Get(
        "/cas/transient", guarded([this](const httplib::Request& req, httplib::Response& res) {
            counters_.countEndpoint("cas");
            serve("cas", res, [&](httplib::Response& r, const std::optional<Fault>&) {
                const auto cookies = requestCookies(req);
                const auto ticket = cookies.find("CASTGC");
                const auto user =
                    ticket == cookies.end() ? std::nullopt : sessions_.ticketUser(ticket->second);
                if (!user) {
                    answerText(r, 401, "no valid single sign-on ticket");
                    return;
                }
                const std::string service = req.get_param_value("service");
                if (service.empty()) {
                    answerText(r, 400, "parameter service is missing");
                    return;
                }
                const std::string serviceTicket = "ST-" + Crypto::randomHex(16);
                answerJson(r, 200,
                           {{"xzyk_reauth_url",
                             baseUrl() + "/warden/reauth?service=" + UrlCode::encode(service) +
                                 "&ticket=" + serviceTicket},
                            {"xzyk_service", service},
                            {"xzyk_ticket", serviceTicket},
                            {"xzyk_user", *user}});
            });
        }));
    server_.Get(
        "/environment/list", guarded([this](const httplib::Request&, httplib::Response& res) {
            counters_.countEndpoint("environment");
            serve("environment", res, [&](httplib::Response& r, const std::optional<Fault>&) {
                // The first environment has no dashboard on purpose: the client
                // takes the first one that has.
                answerJson(r, 200,
                           {{"environments",
                             nlohmann::json::array({{{"name", "ONPREMISE"}, {"tenant", "T0"}},
                                                    {{"name", "SIMULATOR"},
                                                     {"tenant", "T1"},
                                                     {"dashboard", baseUrl() + "/atrium"},
                                                     {"registry", baseUrl()}}})}});
            });
        }));
    server_.Get("/warden/reauth",
                guarded([this](const httplib::Request& req, httplib::Response& res) {
                    counters_.countEndpoint("warden");
                    serve("warden", res, [&](httplib::Response& r, const std::optional<Fault>&) {
                        const std::string service = req.get_param_value("service");
                        if (req.get_header_value("Accept").find("json") != std::string::npos) {
                            answerJson(r, 200, {{"xzyk_service_redirect_url", service}});
                        } else {
                            r.set_redirect(service.empty() ? baseUrl() + "/atrium" : service);
                        }
                    });
                }));
    server_.Get(R"(/atrium(/.*)?)",
                guarded([this](const httplib::Request&, httplib::Response& res) {
                    counters_.countEndpoint("atrium");
                    serve("atrium", res, [](httplib::Response& r, const std::optional<Fault>&) {
                        r.set_content("<!DOCTYPE html><html><head><title>Atrium (simulator)"
                                      "</title></head><body><h1>Atrium dashboard</h1></body>"
                                      "</html>",
                                      "text/html; charset=UTF-8");
                    });
                }));

    server_.Post("/fcs/upload", [this](const httplib::Request& req, httplib::Response& res,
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

    server_.Get("/sim/state", guarded([this](const httplib::Request&, httplib::Response& res) {
                    writeState(res);
                }));
    server_.Post("/sim/faults", guarded([this](const httplib::Request& req,
                                               httplib::Response& res) { addFaults(req, res); }));
    server_.Delete("/sim/faults", guarded([this](const httplib::Request&, httplib::Response& res) {
                       faults_.clear();
                       answerJson(res, 200, {{"faults", nlohmann::json::array()}});
                   }));
    server_.Post("/sim/reset", guarded([this](const httplib::Request& req, httplib::Response& res) {
                     std::string seed = req.get_param_value("seed");
                     if (seed.empty() && !req.body.empty()) {
                         const auto body = nlohmann::json::parse(req.body, nullptr, false);
                         if (body.is_object() && body.contains("seed") &&
                             body["seed"].is_string()) {
                             seed = body["seed"].get<std::string>();
                         }
                     }
                     if (!seed.empty() && seed != "demo") {
                         answerText(res, 400, "unknown seed " + seed);
                         return;
                     }
                     reset(seed == "demo");
                     answerJson(res, 200, {{"reset", true}, {"objects", store_.objects().size()}});
                 }));
    server_.Post("/sim/config",
                 guarded([this](const httplib::Request& req, httplib::Response& res) {
                     const auto body = nlohmann::json::parse(req.body, nullptr, false);
                     try {
                         config_.apply(body);
                     } catch (const std::exception& e) {
                         answerText(res, 400, std::string("bad config: ") + e.what());
                         return;
                     }
                     answerJson(res, 200, config_.toJson());
                 }));
}

void PlatformServer::runCommand(const std::string& name, const httplib::Request& req,
                                httplib::Response& res, const std::optional<Fault>& fault) {
    CommandRequest request;
    request.name = name;
    request.cookies = requestCookies(req);
    for (const auto& [key, value] : req.params) {
        request.params[key] = value;
    }
    for (const auto& [key, part] : req.files) {
        if (key == "__body") {
            request.body = part.content;
            request.bodyFileName = part.filename;
        } else if (key == "__bodyformat") {
            request.bodyFormat = part.content;
        } else {
            request.params[key] = part.content;
        }
    }
    request.session = sessionOf(req);
    if (name != kLoginCommand && !request.session && options_.authRequired) {
        answerText(res, 401, "no valid session");
        return;
    }

    const auto command = commands_.find(name);
    CommandReply reply;
    // A job that fails or never ends has done nothing: the command does not run.
    const bool jobWithoutEffect = fault && (fault->kind == "hang" || fault->kind == "jobfail");
    if (jobWithoutEffect) {
        reply.cname = name;
    } else if (command == commands_.end()) {
        reply.cname = name;
        reply.envelope = Envelope::failureText(
            name, "UNKNOWN_COMMAND", "The server does not know the command " + name + ".");
    } else {
        reply = command->second(request);
    }

    const bool faultJob =
        fault && (fault->kind == "job" || fault->kind == "hang" || fault->kind == "jobfail");
    if (faultJob || reply.jobPolls > 0) {
        std::string finalEnvelope = reply.envelope;
        if (faultJob && fault->kind == "jobfail") {
            finalEnvelope = Envelope::failureText(reply.cname, "JOB_FAILED",
                                                  "The server job of " + name + " failed.");
        }
        const int polls = faultJob ? fault->polls : reply.jobPolls;
        const bool hang = faultJob && fault->kind == "hang";
        const std::string jobId = jobs_.create(
            reply.cname, [&](const std::string& id) { return withJobId(finalEnvelope, id); }, polls,
            hang);
        Envelope running(reply.cname);
        running.setState("StateSuccessfulIntermediate");
        running.setJobId(jobId);
        auto job = running.info().append_child("job");
        job.append_attribute("jobid") = jobId.c_str();
        job.append_attribute("polls") = 0;
        reply.envelope = running.text();
    }
    for (const auto& cookie : reply.setCookies) {
        res.headers.emplace("Set-Cookie", cookie);
    }
    res.set_content(reply.envelope, kXml);
}

void PlatformServer::upload(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
    counters_.countEndpoint("fcs-upload");
    const auto fault = faults_.take("fcs-upload");
    if (fault && (fault->kind == "http500" || fault->kind == "malformed")) {
        // The body is read all the same, so the client sees the answer, not a broken pipe.
        FcsUpload::drain(req, reader);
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
        sleepBounded(fault->delayMs);
    }
    const auto result = fcsUpload_.receive(req, reader);
    res.status = result.status;
    res.set_content(result.body, result.contentType);
    if (fault && fault->kind == "drop") {
        cutAfterHalf(res);
    }
}

void PlatformServer::pollJob(const std::string& jobId, const httplib::Request& req,
                             httplib::Response& res) {
    if (!sessionOf(req) && options_.authRequired) {
        answerText(res, 401, "no valid session");
        return;
    }
    const auto poll = jobs_.poll(jobId);
    if (!poll) {
        res.set_content(
            Envelope::failureText("status", "JOB_UNKNOWN", "There is no job " + jobId + "."), kXml);
        return;
    }
    if (poll->finalEnvelope) {
        res.set_content(*poll->finalEnvelope, kXml);
        return;
    }
    Envelope running(poll->cname);
    running.setState("StateSuccessfulIntermediate");
    running.setJobId(jobId);
    auto job = running.info().append_child("job");
    job.append_attribute("jobid") = jobId.c_str();
    job.append_attribute("polls") = poll->pollsDone;
    res.set_content(running.text(), kXml);
}

std::string PlatformServer::servicesJson(const std::string& tenant) const {
    const std::string base = baseUrl();
    return nlohmann::json{{"tenant", tenant},
                          {"services", nlohmann::json::array({
                                           {{"name", "ATRIUM"}, {"url", base + "/atrium"}},
                                           {{"name", "Cellar"}, {"url", base + "/cellar"}},
                                           {{"name", "WARDEN"}, {"url", base + "/warden/"}},
                                       })}}
        .dump();
}

void PlatformServer::reset(bool seed) {
    store_.clearObjects();
    ledger_.clear();
    vault_.clear();
    sessions_.clear();
    jobs_.clear();
    faults_.clear();
    counters_.clear();
    config_.resetDefaults();
    if (seed) {
        DemoSeed::load(store_, vault_);
    }
}

void PlatformServer::writeState(httplib::Response& res) {
    nlohmann::json state;
    auto objects = nlohmann::json::array();
    for (const auto& o : store_.objects()) {
        objects.push_back({{"phid", o.phid},
                           {"cadid", o.cadid},
                           {"type", o.type},
                           {"name", o.name},
                           {"filename", o.filename},
                           {"revision", o.revision},
                           {"size", o.size},
                           {"md5", o.md5},
                           {"lockedby", o.lockedBy},
                           {"vaultfile", o.vaultFile},
                           {"version", std::max(1, ledger_.latestVersion(o.phid))}});
    }
    state["objects"] = objects;
    state["locks"] = recognitionCommands_.locksJson();
    auto links = nlohmann::json::array();
    for (const auto& link : store_.links()) {
        links.push_back(
            {{"parent", link.parentPhid}, {"child", link.childPhid}, {"quantity", link.quantity}});
    }
    state["structure"] = links;
    auto files = nlohmann::json::array();
    for (const auto& entry : vault_.list()) {
        files.push_back({{"name", entry.name}, {"size", entry.size}});
    }
    state["vault"] = files;
    ledger_.addTo(state, nowMs());
    state["sessions"] = sessions_.toJson();
    state["faults"] = faults_.toJson();
    state["jobs"] = jobs_.toJson();
    state["config"] = config_.toJson();
    state["auth_required"] = options_.authRequired;
    state["port"] = port_;
    counters_.addTo(state);
    answerJson(res, 200, state);
}

void PlatformServer::addFaults(const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() && !body.is_array()) {
        answerText(res, 400, "faults must be a JSON object or an array of objects");
        return;
    }
    const auto items = body.is_array() ? body : nlohmann::json::array({body});
    std::vector<Fault> parsed;
    for (const auto& item : items) {
        Fault fault;
        if (!item.is_object() || !item.contains("target") || !item["target"].is_string() ||
            !item.contains("kind") || !item["kind"].is_string()) {
            answerText(res, 400, "a fault needs the texts target and kind");
            return;
        }
        fault.target = item["target"].get<std::string>();
        fault.kind = item["kind"].get<std::string>();
        if (fault.target.empty() || !FaultTable::validKind(fault.kind)) {
            answerText(res, 400, "bad fault target or kind " + fault.kind);
            return;
        }
        fault.times = item.value("times", 1);
        if (fault.times == 0) {
            fault.times = 1;
        }
        fault.delayMs = std::clamp(item.value("delay_ms", 0), 0, kMaxDelayMs);
        fault.polls = std::clamp(item.value("polls", 2), 1, 1000);
        parsed.push_back(fault);
    }
    for (const auto& fault : parsed) {
        faults_.add(fault);
    }
    answerJson(res, 200, {{"faults", faults_.toJson()}});
}
