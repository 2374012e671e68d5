/*
 * Gives tests a way to look into the simulator and to steer it over HTTP while it runs. The read
 * endpoints build JSON from the shared SimState, and the others change that same state: they queue
 * or clear faults, reset the store, remove a vault file or change the configuration. Request
 * bodies are parsed without exceptions, so malformed JSON becomes a discarded value that the type
 * checks turn into a 400. Faults queued here are taken later by the routes whose target name they
 * carry.
 */
#include "ControlRoutes.h"

#include "Http.h"
#include "RecognitionCommands.h"
#include "RouteTable.h"
#include "SimState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Wall-clock milliseconds since the epoch, which the ledger gets when it adds its part to the
// state.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

ControlRoutes::ControlRoutes(SimState& state) : state_(state) {}

void ControlRoutes::addTo(RouteTable& routes) {
    routes.controlGet("/sim/state",
                      [this](const httplib::Request&, httplib::Response& res) { writeState(res); });
    // The counters and the waiting faults of /sim/state without its tables: what a test that
    // counts requests reads, at the cost of the counters and not of every object and file.
    routes.controlGet("/sim/counts", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::json counts;
        state_.counters.addTo(counts);
        counts["faults"] = state_.faults.toJson();
        Http::json(res, 200, counts);
    });
    // Benchmarks only: the union of the request work spans within a window of the monotonic
    // clock (BusySpans).
    routes.controlGet("/sim/busy", [this](const httplib::Request& req, httplib::Response& res) {
        // A missing or empty parameter counts as 0, while text that is no number or does not fit
        // 64 bits gives -1. As negative input is refused below, one check covers both cases.
        const auto number = [&](const char* key) -> std::int64_t {
            const std::string text = req.get_param_value(key);
            try {
                return text.empty() ? 0 : std::stoll(text);
            } catch (const std::exception&) {
                return -1;
            }
        };
        const std::int64_t from = number("from_ns");
        const std::int64_t to = number("to_ns");
        if (from < 0 || to < 0) {
            Http::text(res, 400, "from_ns and to_ns must be nanoseconds of the monotonic clock");
            return;
        }
        Http::json(res, 200, state_.busy.summary(from, to));
    });
    routes.controlPost("/sim/faults", [this](const httplib::Request& req, httplib::Response& res) {
        addFaults(req, res);
    });
    routes.controlDelete("/sim/faults", [this](const httplib::Request&, httplib::Response& res) {
        state_.faults.clear();
        Http::json(res, 200, {{"faults", nlohmann::json::array()}});
    });
    routes.controlPost("/sim/reset", [this](const httplib::Request& req, httplib::Response& res) {
        // The query parameter wins, and the body is read only when the parameter is empty. A body
        // without a text seed leaves the seed empty, which means a reset without the demo data.
        std::string seed = req.get_param_value("seed");
        if (seed.empty() && !req.body.empty()) {
            const auto body = nlohmann::json::parse(req.body, nullptr, false);
            if (body.is_object() && body.contains("seed") && body["seed"].is_string()) {
                seed = body["seed"].get<std::string>();
            }
        }
        // Checked before the reset, so a mistyped seed leaves the present state untouched.
        if (!seed.empty() && seed != "demo") {
            Http::text(res, 400, "unknown seed " + seed);
            return;
        }
        state_.reset(seed == "demo");
        Http::json(res, 200, {{"reset", true}, {"objects", state_.store.objects().size()}});
    });
    // The vault loses an object's file, as a broken store would: the object stays, its
    // download tickets fail.
    routes.controlPost(
        "/sim/vault/remove", [this](const httplib::Request& req, httplib::Response& res) {
            const auto body = nlohmann::json::parse(req.body, nullptr, false);
            if (!body.is_object() || !body.contains("cadid") || !body["cadid"].is_string()) {
                Http::text(res, 400, "the body must be {\"cadid\":\"..\"}");
                return;
            }
            const auto object = state_.store.objectByCadid(body["cadid"].get<std::string>());
            // Three cases share the 404: no object with that cadid, an object that has no vault
            // file name, and a file that is already missing from the vault.
            if (!object || object->vaultFile.empty() || !state_.vault.exists(object->vaultFile)) {
                Http::text(res, 404, "no vault file for that cadid");
                return;
            }
            state_.vault.remove(object->vaultFile);
            Http::json(res, 200, {{"removed", object->vaultFile}});
        });
    routes.controlPost("/sim/config", [this](const httplib::Request& req, httplib::Response& res) {
        // Malformed JSON is not caught at this line: the discarded value goes to apply, and
        // whatever apply throws becomes the 400 with its message.
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        try {
            state_.config.apply(body);
        } catch (const std::exception& e) {
            Http::text(res, 400, std::string("bad config: ") + e.what());
            return;
        }
        Http::json(res, 200, state_.config.toJson());
    });
}

// Builds one JSON object from every table of the state, with one key per table. The ledger and the
// counters write their keys into the object themselves, so a new key here must not clash with
// theirs. For example, Counters sets "requests" and "endpoints" and would overwrite earlier
// values.
void ControlRoutes::writeState(httplib::Response& res) {
    nlohmann::json state;
    auto objects = nlohmann::json::array();
    for (const auto& o : state_.store.objects()) {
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
                           {"version", std::max(1, state_.ledger.latestVersion(o.phid))}});
    }
    state["objects"] = objects;
    state["locks"] = RecognitionCommands::locksJson(state_.store);
    auto links = nlohmann::json::array();
    for (const auto& link : state_.store.links()) {
        links.push_back(
            {{"parent", link.parentPhid}, {"child", link.childPhid}, {"quantity", link.quantity}});
    }
    state["structure"] = links;
    auto files = nlohmann::json::array();
    for (const auto& entry : state_.vault.list()) {
        files.push_back({{"name", entry.name}, {"size", entry.size}});
    }
    state["vault"] = files;
    state["drive"] = state_.drive.toJson();
    state_.ledger.addTo(state, nowMs());
    state["sessions"] = state_.sessions.toJson();
    state["faults"] = state_.faults.toJson();
    state["jobs"] = state_.jobs.toJson();
    state["config"] = state_.config.toJson();
    state["auth_required"] = state_.options.authRequired;
    state["port"] = state_.port;
    state_.counters.addTo(state);
    Http::json(res, 200, state);
}

// Works in two passes: every item is checked and converted first, and only then are the faults
// queued. A bad third item therefore answers 400 without leaving the first two active.
void ControlRoutes::addFaults(const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() && !body.is_array()) {
        Http::text(res, 400, "faults must be a JSON object or an array of objects");
        return;
    }
    // A single object is wrapped into an array of one, so the loop handles both forms of the body.
    const auto items = body.is_array() ? body : nlohmann::json::array({body});
    std::vector<Fault> parsed;
    for (const auto& item : items) {
        if (!item.is_object() || !item.contains("target") || !item["target"].is_string() ||
            !item.contains("kind") || !item["kind"].is_string()) {
            Http::text(res, 400, "a fault needs the texts target and kind");
            return;
        }
        Fault fault;
        fault.target = item["target"].get<std::string>();
        const std::string kindName = item["kind"].get<std::string>();
        const auto kind = parseFaultKind(kindName);
        if (fault.target.empty() || !kind) {
            Http::text(res, 400, "bad fault target or kind " + kindName);
            return;
        }
        fault.kind = *kind;
        // A negative value is raised to 0.
        fault.after = std::max(0, item.value("after", 0));
        // One use is the default, and an explicit 0 is turned into 1 as well. Negative values pass
        // through to the fault queue as they are.
        fault.times = item.value("times", 1);
        if (fault.times == 0) {
            fault.times = 1;
        }
        // Keeps the delay between 0 and the simulator's upper bound, so a request of -5 becomes 0.
        fault.delayMs = std::clamp(item.value("delay_ms", 0), 0, SimState::kMaxDelayMs);
        // With the limits 1 and 1000, a polls value of 0 becomes 1, 5000 becomes 1000, and a
        // missing one is 2.
        fault.polls = std::clamp(item.value("polls", 2), 1, 1000);
        parsed.push_back(fault);
    }
    for (const auto& fault : parsed) {
        state_.faults.add(fault);
    }
    // The answer lists all the faults now waiting, including those queued by earlier requests.
    Http::json(res, 200, {{"faults", state_.faults.toJson()}});
}
