/*
 * Serves the two POST routes through which a client runs a server command and asks after a job. A
 * command request is counted, turned into a CommandRequest from its query, form parts, cookies and
 * session, and handed to the handler that the route table holds for its name. The reply goes out
 * directly or, when the handler or an injected fault wants a job, is stored in the job table while
 * the client gets an intermediate envelope with the job id. Polling the status route with that id
 * returns further intermediate envelopes until the job table gives out the final one.
 */
#include "CommandRoutes.h"

#include "Envelope.h"
#include "Http.h"
#include "RouteTable.h"
#include "SimState.h"

#include <pugixml.hpp>

#include <sstream>

namespace {

// Sets the attribute on the root element, replacing a value that is already there, and writes the
// document out again. Text that does not parse as XML comes back unchanged.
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

} // namespace

CommandRoutes::CommandRoutes(SimState& state) : state_(state) {}

void CommandRoutes::addTo(RouteTable& routes) {
    routes.server().Post(
        R"(/plmcsa/command/([^/]+))",
        Http::guarded([this, &routes](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1].str();
            state_.counters.countCommand(name);
            routes.serve(name, res, [&](httplib::Response& r, const std::optional<Fault>& fault) {
                run(routes, name, req, r, fault);
            });
        }));
    routes.server().Post(
        R"(/plmcsa/status/([^/]+))",
        Http::guarded([this, &routes](const httplib::Request& req, httplib::Response& res) {
            state_.counters.countEndpoint("status");
            const std::string jobId = req.matches[1].str();
            routes.serve("status", res, [&](httplib::Response& r, const std::optional<Fault>&) {
                pollJob(jobId, req, r);
            });
        }));
}

void CommandRoutes::run(const RouteTable& routes, const std::string& name,
                        const httplib::Request& req, httplib::Response& res,
                        const std::optional<Fault>& fault) {
    CommandRequest request;
    request.name = name;
    request.cookies = Http::cookies(req);
    // Copying into a map leaves one value per key, so the last of several equal keys wins. The
    // multipart loop below runs later and overwrites a query parameter of the same name.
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
    request.session = state_.sessionOf(req);
    // The refusal is a plain HTTP 401 and not a failure envelope. It comes before the handler
    // lookup, so without a session even an unknown command name is answered with 401.
    if (name != kLoginCommand && !request.session && state_.options.authRequired) {
        Http::text(res, 401, "no valid session");
        return;
    }

    const auto* command = routes.findCommand(name);
    CommandReply reply;
    // Here the handler does not run, so the envelope stays empty unless the job branch below
    // replaces it.
    if (fault && fault->skipsCommand()) {
        reply.cname = name;
    } else if (command == nullptr) {
        reply.cname = name;
        reply.envelope = Envelope::failureText(
            name, "UNKNOWN_COMMAND", "The server does not know the command " + name + ".");
    } else {
        reply = (*command)(request);
    }

    const bool faultJob = fault && fault->makesJob();
    if (faultJob || reply.jobPolls > 0) {
        // Copied now because reply.envelope is overwritten with the intermediate envelope further
        // down.
        std::string finalEnvelope = reply.envelope;
        if (faultJob && fault->is(FaultKind::JobFail)) {
            finalEnvelope = Envelope::failureText(reply.cname, "JOB_FAILED",
                                                  "The server job of " + name + " failed.");
        }
        // A fault that makes a job decides the number of polls even if the handler asked for a job
        // of its own.
        const int polls = faultJob ? fault->polls : reply.jobPolls;
        const bool hang = faultJob && fault->is(FaultKind::Hang);
        // The final envelope has to carry the job id, which exists only once the job is created,
        // so it is built in a callback that receives the id.
        const std::string jobId = state_.jobs.create(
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
    // Response headers are a multimap, so emplace gives each cookie its own Set-Cookie header.
    for (const auto& cookie : reply.setCookies) {
        res.headers.emplace("Set-Cookie", cookie);
    }
    res.set_content(reply.envelope, Http::kXml);
}

void CommandRoutes::pollJob(const std::string& jobId, const httplib::Request& req,
                            httplib::Response& res) {
    if (!state_.sessionOf(req) && state_.options.authRequired) {
        Http::text(res, 401, "no valid session");
        return;
    }
    const auto poll = state_.jobs.poll(jobId);
    if (!poll) {
        res.set_content(
            Envelope::failureText("status", "JOB_UNKNOWN", "There is no job " + jobId + "."),
            Http::kXml);
        return;
    }
    // A set finalEnvelope means the job is done. Until then the answer has the same form as the
    // first one from run, with the number of polls made so far.
    if (poll->finalEnvelope) {
        res.set_content(*poll->finalEnvelope, Http::kXml);
        return;
    }
    Envelope running(poll->cname);
    running.setState("StateSuccessfulIntermediate");
    running.setJobId(jobId);
    auto job = running.info().append_child("job");
    job.append_attribute("jobid") = jobId.c_str();
    job.append_attribute("polls") = poll->pollsDone;
    res.set_content(running.text(), Http::kXml);
}
