/*
 * Registers HTTP handlers and keeps the server commands by name. A counted endpoint passes from
 * Http::guarded to the endpoint counter and then to serve, which takes a fault for the target and
 * applies it around the work. Control endpoints go from the guard straight to their work. The
 * counted handlers hold this, so the table must outlive their last call.
 */
#include "RouteTable.h"

#include "Http.h"
#include "SimState.h"

RouteTable::RouteTable(httplib::Server& server, SimState& state) : server_(server), state_(state) {}

void RouteTable::command(const std::string& name, Command command) {
    // A name registered twice keeps the later command.
    commands_[name] = std::move(command);
}

const RouteTable::Command* RouteTable::findCommand(const std::string& name) const {
    const auto it = commands_.find(name);
    // Points into the map; std::map keeps it valid when other names are added.
    return it == commands_.end() ? nullptr : &it->second;
}

void RouteTable::get(const std::string& pattern, const std::string& target, Work work) {
    server_.Get(pattern, Http::guarded([this, target, work = std::move(work)](
                                           const httplib::Request& req, httplib::Response& res) {
                    // Counted before a fault is applied, so a request answered with an injected
                    // error counts too.
                    state_.counters.countEndpoint(target);
                    serve(target, res,
                          [&](httplib::Response& r, const std::optional<Fault>&) { work(req, r); });
                }));
}

void RouteTable::post(const std::string& pattern, const std::string& target, Work work) {
    server_.Post(pattern, Http::guarded([this, target, work = std::move(work)](
                                            const httplib::Request& req, httplib::Response& res) {
                     state_.counters.countEndpoint(target);
                     serve(target, res, [&](httplib::Response& r, const std::optional<Fault>&) {
                         work(req, r);
                     });
                 }));
}

void RouteTable::postStreamed(const std::string& pattern, StreamedWork work) {
    // Registered as it is: a second function object around a content-reader handler broke
    // the reader under the thread sanitizer. The work keeps its exceptions to itself.
    server_.Post(pattern, httplib::Server::HandlerWithContentReader(std::move(work)));
}

void RouteTable::controlGet(const std::string& pattern, Work work) {
    server_.Get(pattern, Http::guarded(std::move(work)));
}

void RouteTable::controlPost(const std::string& pattern, Work work) {
    server_.Post(pattern, Http::guarded(std::move(work)));
}

void RouteTable::controlDelete(const std::string& pattern, Work work) {
    server_.Delete(pattern, Http::guarded(std::move(work)));
}

void RouteTable::serve(const std::string& target, httplib::Response& res, const FaultedWork& work) {
    const auto fault = state_.faults.take(target);
    if (fault) {
        // This fault and the malformed page return before the work runs, so the endpoint's own
        // effects do not happen.
        if (fault->is(FaultKind::Http500)) {
            Http::text(res, 500, "simulated server error");
            return;
        }
        if (fault->is(FaultKind::Malformed)) {
            res.status = 200;
            res.set_content("<html><body>simulated proxy page, not an answer", Http::kXml);
            return;
        }
        if (fault->is(FaultKind::Delay)) {
            state_.sleepBounded(fault->delayMs);
        }
    }
    work(res, fault);
    // A drop comes after the work: its effects stay, and only the answer is cut.
    if (fault && fault->is(FaultKind::Drop)) {
        Http::cutAfterHalf(res);
    }
}
