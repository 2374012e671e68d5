#include "PlatformServer.h"

#include "BusySpans.h"
#include "CountingTaskQueue.h"
#include "FcsUpload.h"
#include "Http.h"

PlatformServer::PlatformServer(const SimOptions& options)
    : state_(options), routes_(server_, state_), commandRoutes_(state_), sessionRoutes_(state_),
      objectRoutes_(state_), settingsRoutes_(state_), checkinRoutes_(state_),
      checkoutRoutes_(state_), recognitionRoutes_(state_), fcsRoutes_(state_),
      servicesRoutes_(state_), driveRoutes_(state_), controlRoutes_(state_) {
    server_.set_read_timeout(10, 0);
    server_.set_write_timeout(10, 0);
    // Short, so a stop does not wait long for idle connections of clients.
    server_.set_keep_alive_timeout(1);
    // As many requests on one connection as the usual web servers allow (the library's
    // default closes a connection after five requests).
    server_.set_keep_alive_max_count(100);
    server_.set_tcp_nodelay(true); // no 40 ms wait for the last segment of an answer
    // The library hands every accepted connection to its task queue, and owns the queue.
    server_.new_task_queue = [this] {
        return new CountingTaskQueue(CPPHTTPLIB_THREAD_POOL_COUNT, state_.counters);
    };
    server_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            Http::text(res, 500, "simulator error");
        });

    // An upload's body reaches its handler raw (FcsUpload::takeRawBody). The library gives
    // the hook its own request object, which routing then uses, as const.
    server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        BusySpans::clearMarks();
        FcsUpload::takeRawBody(const_cast<httplib::Request&>(req));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Called once an answer is written: the end of the request's busy span.
    server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
        state_.busy.answered(req);
    });

    commandRoutes_.addTo(routes_);
    sessionRoutes_.addTo(routes_);
    objectRoutes_.addTo(routes_);
    settingsRoutes_.addTo(routes_);
    checkinRoutes_.addTo(routes_);
    checkoutRoutes_.addTo(routes_);
    recognitionRoutes_.addTo(routes_);
    fcsRoutes_.addTo(routes_);
    servicesRoutes_.addTo(routes_);
    driveRoutes_.addTo(routes_);
    controlRoutes_.addTo(routes_);
}

int PlatformServer::bind() {
    if (state_.options.port == 0) {
        state_.port = server_.bind_to_any_port("127.0.0.1");
        if (state_.port <= 0) {
            throw std::runtime_error("cannot bind a free port on 127.0.0.1");
        }
    } else {
        if (!server_.bind_to_port("127.0.0.1", state_.options.port)) {
            throw std::runtime_error("cannot bind 127.0.0.1:" +
                                     std::to_string(state_.options.port));
        }
        state_.port = state_.options.port;
    }
    return state_.port;
}

void PlatformServer::run() {
    server_.listen_after_bind();
}

void PlatformServer::stop() {
    state_.stopping = true;
    // The library's stop only acts on a running server; the shutdown watcher calls again
    // until it has.
    if (server_.is_running() && !stopIssued_.exchange(true)) {
        server_.stop();
    }
}
