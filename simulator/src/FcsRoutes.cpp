/*
 * Connects the file server's upload and download endpoints, and a control endpoint for tests, to
 * the objects that do the transfers. Each transfer request is counted first, then takes at most
 * one fault from the fault table. Faults that replace or delay the whole answer are handled here,
 * while those that affect the downloaded bytes are passed on to FcsDownload. Uploads, downloads
 * and test tickets work on the same ledger and vault in the simulator state, so a ticket issued
 * here can be used at the download endpoint.
 */
#include "FcsRoutes.h"

#include "BusySpans.h"
#include "Http.h"
#include "RouteTable.h"
#include "SimState.h"

#include <chrono>
#include <fstream>

// Both helpers get the same ledger and vault, which have to outlive this object.
FcsRoutes::FcsRoutes(SimState& state)
    : state_(state), upload_(state.ledger, state.vault), download_(state.ledger, state.vault) {}

void FcsRoutes::addTo(RouteTable& routes) {
    routes.postStreamed(FcsUpload::kPath,
                        [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
                            // Exceptions are caught inside this handler, so that markHandled()
                            // below is reached on failure as well.
                            try {
                                upload(req, res, reader);
                            } catch (const std::exception& e) {
                                // Headers set before the exception belong to an answer that is no
                                // longer sent.
                                res.headers.clear();
                                Http::text(res, 500, std::string("simulator error: ") + e.what());
                            } catch (...) {
                                res.headers.clear();
                                Http::text(res, 500, "simulator error");
                            }
                            BusySpans::markHandled();
                        });

    routes.server().Get(FcsDownload::kPath,
                        Http::guarded([this](const httplib::Request& req, httplib::Response& res) {
                            // Counted before the fault is taken, so requests that are made to fail
                            // show up in the counters too. A request with a Range header counts
                            // under both names.
                            state_.counters.countEndpoint("fcs-download");
                            if (req.has_header("Range")) {
                                state_.counters.countEndpoint("fcs-download-range");
                            }
                            // Taking a fault uses it up, so this is done once per request and the
                            // result is handed down to serve().
                            const auto fault = state_.faults.take("fcs-download");
                            if (fault && fault->is(FaultKind::Http500)) {
                                Http::text(res, 500, "simulated file server error");
                                return;
                            }
                            if (fault && fault->is(FaultKind::Delay)) {
                                state_.sleepBounded(fault->delayMs);
                            }
                            download_.serve(req, res, fault);
                        }));

    // Tests only: puts files into the vault and hands out a download ticket for them.
    routes.controlPost(
        "/sim/fcs/download-ticket",
        [this](const httplib::Request& req, httplib::Response& res) { issueTestTicket(req, res); });
}

void FcsRoutes::issueTestTicket(const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // ends in the 400 below.
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("files") || !body["files"].is_array()) {
        Http::text(res, 400, "expected {\"files\":[{\"name\":..,\"content\" or \"size\":..}]}");
        return;
    }
    std::vector<TicketFile> files;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : body["files"]) {
        const std::string name = item.value("name", "");
        if (!Vault::validName(name)) {
            Http::text(res, 400, "invalid file name");
            return;
        }
        if (item.contains("content")) {
            state_.vault.write(name, item.value("content", ""));
        } else {
            // Bytes that differ from file to file and from block to block.
            const std::int64_t size = item.value("size", std::int64_t{0});
            // Lives only in this branch: the stream is flushed and closed before the digest below
            // reads the file. A size of 0 leaves an empty file.
            std::ofstream file(state_.vault.path(name), std::ios::binary | std::ios::trunc);
            std::string block(64 * 1024, '\0');
            // The generator would stay at zero for ever if it started there, so the lowest bit is
            // set. Seeding from the name gives the same bytes again for the same name within a
            // run.
            std::uint64_t x = std::hash<std::string>{}(name) | 1;
            for (std::int64_t done = 0; done < size;) {
                for (char& c : block) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    c = static_cast<char>(x);
                }
                // The last block is shortened: a size of 100000 is written as 65536 and then 34464
                // bytes.
                const auto n = static_cast<std::size_t>(
                    std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size())));
                file.write(block.data(), static_cast<std::streamsize>(n));
                done += static_cast<std::int64_t>(n);
            }
        }
        // Taken from the stored file, so size and checksum describe what a download should
        // deliver, whichever way the content was made.
        const auto digest = state_.vault.digest(name);
        // The cadid falls back to the file name when the request gives none.
        files.push_back({item.value("cadid", name), name, item.value("localpath", ""), "generic"});
        out.push_back({{"name", name},
                       {"size", digest ? digest->first : 0},
                       {"md5", digest ? digest->second : ""}});
    }
    // The expiry is an absolute time on the system clock, the same clock serve() compares it with.
    const auto ticket =
        FcsDownload::issue(state_.ledger, body.value("transaction", "test"), std::move(files),
                           std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                                   .count() +
                               state_.config.ticketExpiryMs());
    Http::json(
        res, 200,
        {{"ticket", ticket.text}, {"url", state_.baseUrl() + FcsDownload::kPath}, {"files", out}});
}

void FcsRoutes::upload(const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
    state_.counters.countEndpoint("fcs-upload");
    const auto fault = state_.faults.take("fcs-upload");
    if (fault && (fault->is(FaultKind::Http500) || fault->is(FaultKind::Malformed))) {
        // The body is read all the same, so the client sees the answer, not a broken pipe.
        FcsUpload::drain(req, reader);
        if (fault->is(FaultKind::Http500)) {
            Http::text(res, 500, "simulated file server error");
        } else {
            res.status = 200;
            res.set_content("<html><body>simulated proxy page, no receipt</body></html>",
                            "text/html; charset=UTF-8");
        }
        return;
    }
    // The wait comes before the body is read, so the client may be held up while still sending.
    if (fault && fault->is(FaultKind::Delay)) {
        state_.sleepBounded(fault->delayMs);
    }
    const auto result = upload_.receive(req, reader);
    // Known only once the body has been received, hence counted here and not with the plain upload
    // above.
    if (result.zipped) {
        state_.counters.countEndpoint("fcs-upload-zip");
    }
    res.status = result.status;
    res.set_content(result.body, result.contentType);
    // The upload has been processed by now and only its answer is cut, so the client cannot tell
    // from the broken answer whether the files arrived. This has to follow set_content(), which
    // supplies the body to cut.
    if (fault && fault->is(FaultKind::Drop)) {
        Http::cutAfterHalf(res);
    }
}
