/*
 * Answers the platform endpoints around the server with fixed data, in which only the tenant and
 * the base URL vary. They are registered through RouteTable::get, so they are counted and can be
 * hit by faults under their target names. The links are built from the base URL on each request,
 * not at registration, since addTo runs before PlatformServer::bind sets the port.
 */
#include "ServicesRoutes.h"

#include "Http.h"
#include "RouteTable.h"
#include "SimState.h"

ServicesRoutes::ServicesRoutes(SimState& state) : state_(state) {}

void ServicesRoutes::addTo(RouteTable& routes) {
    routes.get("/plmcsa/alive", "alive", [](const httplib::Request&, httplib::Response& res) {
        Http::text(res, 200, "alive");
    });
    // Has the same target as the services route below, so the two are counted under one name and a
    // fault for it can hit either.
    routes.get("/api/v1/platform/instance", "services",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const std::string tenant = req.get_param_value("id");
                   // httplib gives an empty string for an absent parameter, so absent and empty
                   // are refused alike.
                   if (tenant.empty()) {
                       Http::text(res, 400, "parameter id (the tenant) is missing");
                       return;
                   }
                   res.set_content(servicesJson(tenant), Http::kJson);
               });
    routes.get("/api/v1/services", "services",
               [this](const httplib::Request&, httplib::Response& res) {
                   // This route reads no tenant from the request and answers for T1, the tenant of
                   // the second environment below.
                   res.set_content(servicesJson("T1"), Http::kJson);
               });
    routes.get("/environment/list", "environment",
               [this](const httplib::Request&, httplib::Response& res) {
                   // The first environment has no dashboard on purpose: the client takes the
                   // first one that has.
                   Http::json(res, 200,
                              {{"environments",
                                nlohmann::json::array({{{"name", "ONPREMISE"}, {"tenant", "T0"}},
                                                       {{"name", "SIMULATOR"},
                                                        {"tenant", "T1"},
                                                        {"dashboard", state_.baseUrl() + "/atrium"},
                                                        {"registry", state_.baseUrl()}}})}});
               });
    // The group is optional: /atrium and /atrium/x match, /atriums does not.
    routes.get(R"(/atrium(/.*)?)", "atrium", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><html><head><title>Atrium (simulator)"
                        "</title></head><body><h1>Atrium dashboard</h1></body>"
                        "</html>",
                        "text/html; charset=UTF-8");
    });
}

// The tenant is only echoed; the list of services is the same whatever its value.
std::string ServicesRoutes::servicesJson(const std::string& tenant) const {
    const std::string base = state_.baseUrl();
    return nlohmann::json{{"tenant", tenant},
                          {"services", nlohmann::json::array({
                                           {{"name", "ATRIUM"}, {"url", base + "/atrium"}},
                                           {{"name", "Cellar"}, {"url", base + "/cellar"}},
                                           {{"name", "WARDEN"}, {"url", base + "/warden/"}},
                                       })}}
        .dump();
}
