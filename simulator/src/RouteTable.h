#pragma once

#include "CommandReply.h"
#include "CommandRequest.h"
#include "Fault.h"

#include <httplib.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

class SimState;

// Where the services of the simulator put their routes: server commands by name, and HTTP
// endpoints that are counted and hit by injected faults under a target name. Control
// endpoints are neither counted nor faulted.
class RouteTable {
public:
    using Command = std::function<CommandReply(const CommandRequest&)>;
    using Work = std::function<void(const httplib::Request&, httplib::Response&)>;
    using FaultedWork = std::function<void(httplib::Response&, const std::optional<Fault>&)>;
    using StreamedWork = std::function<void(const httplib::Request&, httplib::Response&,
                                            const httplib::ContentReader&)>;

    RouteTable(httplib::Server& server, SimState& state);
    RouteTable(const RouteTable&) = delete;
    RouteTable& operator=(const RouteTable&) = delete;

    // A server command, run by POST /plmcsa/command/{name}.
    void command(const std::string& name, Command command);
    const Command* findCommand(const std::string& name) const;

    // GET / POST `pattern`, counted as the endpoint `target` and hit by its faults.
    void get(const std::string& pattern, const std::string& target, Work work);
    void post(const std::string& pattern, const std::string& target, Work work);
    // POST with a body read as it streams in; the work counts, takes faults and catches its
    // exceptions itself.
    void postStreamed(const std::string& pattern, StreamedWork work);

    // Control endpoints: neither counted nor faulted.
    void controlGet(const std::string& pattern, Work work);
    void controlPost(const std::string& pattern, Work work);
    void controlDelete(const std::string& pattern, Work work);

    // For routes that register themselves: the HTTP server.
    httplib::Server& server() { return server_; }
    // Takes the fault due for `target` and applies what it does to any answer (500, a
    // malformed page, a delay, a cut body) around `work`, which sees the fault too.
    void serve(const std::string& target, httplib::Response& res, const FaultedWork& work);

private:
    httplib::Server& server_;
    SimState& state_;
    std::map<std::string, Command> commands_;
};
