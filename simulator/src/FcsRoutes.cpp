#include "FcsRoutes.h"

#include "Http.h"
#include "RouteTable.h"
#include "SimState.h"

FcsRoutes::FcsRoutes(SimState& state) : state_(state), upload_(state.ledger, state.vault) {}

void FcsRoutes::addTo(RouteTable& routes) {
    routes.postStreamed("/fcs/upload", [this](const httplib::Request& req, httplib::Response& res,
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
        if (fault && fault->is(FaultKind::Delay)) {
            state_.sleepBounded(fault->delayMs);
        }
        const auto result = upload_.receive(req, reader);
        res.status = result.status;
        res.set_content(result.body, result.contentType);
        if (fault && fault->is(FaultKind::Drop)) {
            Http::cutAfterHalf(res);
        }
    });
}
