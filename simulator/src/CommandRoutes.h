#pragma once

#include "Fault.h"

#include <httplib.h>

#include <optional>
#include <string>

class RouteTable;
class SimState;

// POST /plmcsa/command/{name} and POST /plmcsa/status/{jobid}: runs the command its service
// put in the route table, with the session check, the faults and the job handling around it.
class CommandRoutes {
public:
    explicit CommandRoutes(SimState& state);

    void addTo(RouteTable& routes);

    // The server command that needs no session.
    static constexpr const char* kLoginCommand = "handleLoginExCommandForPLMCSA";

private:
    void run(const RouteTable& routes, const std::string& name, const httplib::Request& req,
             httplib::Response& res, const std::optional<Fault>& fault);
    void pollJob(const std::string& jobId, const httplib::Request& req, httplib::Response& res);

    SimState& state_;
};
