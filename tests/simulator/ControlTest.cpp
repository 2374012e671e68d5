/*
 * Drives the simulator's control requests under /sim and compares their answers with what the
 * client has just sent to the other endpoints. A test first makes its requests, then reads the
 * state, counts or busy time, so the order of calls decides the numbers it may expect. Most tests
 * share the client and state() of the fixture. The seed and stop tests run a SimProcess of their
 * own, because one needs a start argument and the other needs the value returned by Stop().
 */
#include "SimTest.h"

#include <chrono>

namespace {

class ControlTest : public SimTest {};

} // namespace

TEST_F(ControlTest, StateCountsRequests) {
    ASSERT_TRUE(client().login("demo", "demo"));
    client().command("handleSearchCommand", {}, searchBody("*", ""));
    client().command("handleSearchCommand", {}, searchBody("*", ""));
    client().get("/plmcsa/alive");
    const auto s = state();
    // Counting is by command name, so the log-in, a command too, does not add to this entry. The
    // exact 2 also needs counters that were at zero when the test began.
    EXPECT_EQ(s["requests"]["handleSearchCommand"], 2);
    EXPECT_EQ(s["endpoints"]["alive"], 1);
    // contains() looks at the key alone, so a null value, as for an object nobody has locked,
    // would pass too.
    EXPECT_TRUE(s["objects"][0].contains("md5"));
    EXPECT_TRUE(s["objects"][0].contains("lockedby"));
}

// The counts are the state's counters and waiting faults, without its tables.
TEST_F(ControlTest, CountsAreTheCountersAndFaultsOfTheState) {
    ASSERT_TRUE(client().login("demo", "demo"));
    client().command("handleSearchCommand", {}, searchBody("*", ""));
    client().get("/plmcsa/alive");
    // No request in this test goes to the target, so the fault is still waiting when the counts
    // and the state are read.
    ASSERT_EQ(client().post("/sim/faults", R"({"target":"cas","kind":"drop","times":2})").status,
              200);
    const auto answer = client().get("/sim/counts");
    ASSERT_EQ(answer.status, 200);
    const auto counts = nlohmann::json::parse(answer.body);
    const auto s = state();
    for (const char* key : {"requests", "endpoints", "keepalive_count", "faults",
                            "login_compat_info", "login_compat_info_received"}) {
        // This must be an ASSERT: counts is const, and operator[] of a const json object has
        // undefined behaviour for a key that is not there.
        ASSERT_TRUE(counts.contains(key)) << key;
        EXPECT_EQ(counts[key], s[key]) << key;
    }
    EXPECT_EQ(counts["requests"]["handleSearchCommand"], 1);
    EXPECT_EQ(counts["endpoints"]["alive"], 1);
    // One posted fault is one entry, whatever its times value: here times is 2 and the size is 1.
    EXPECT_EQ(counts["faults"].size(), 1u);
    // The state was asked for after the counts.
    EXPECT_LE(counts["connections"].get<int>(), s["connections"].get<int>());
    for (const char* table : {"objects", "versions", "vault", "structure", "sessions", "jobs"}) {
        EXPECT_FALSE(counts.contains(table)) << table;
    }
}

TEST_F(ControlTest, ResetEmptiesAndReseeds) {
    ASSERT_TRUE(client().login("demo", "demo"));
    ASSERT_EQ(client().post("/sim/faults", R"({"target":"cas","kind":"drop"})").status, 200);
    auto answer = client().post("/sim/reset", "");
    ASSERT_EQ(answer.status, 200);
    // The state is read before the next command, since a command sent after the reset would be
    // counted again and requests would no longer be empty.
    auto s = state();
    EXPECT_TRUE(s["objects"].empty());
    EXPECT_TRUE(s["vault"].empty());
    EXPECT_TRUE(s["sessions"].empty());
    EXPECT_TRUE(s["faults"].empty());
    EXPECT_TRUE(s["requests"].empty());
    // The client logged in before the reset, but its session went with the others, so the
    // simulator answers 401 until the next log-in.
    EXPECT_EQ(client().get("/plmcsa/session").status, 401);

    // Users stay: log-in still works and finds nothing.
    ASSERT_TRUE(client().login("demo", "demo"));
    auto doc = parse(client().command("handleSearchCommand", {}, searchBody("*", "")).body);
    // pugixml gives a null node for a missing child, so the chain is safe to follow and ends as
    // false both for an empty list and for a missing one.
    EXPECT_FALSE(doc->document_element().child("info").child("cadobjectlist").child("cadobject"));

    answer = client().post("/sim/reset", R"({"seed":"demo"})");
    ASSERT_EQ(answer.status, 200);
    // In the reset's answer "objects" is a number, while in the state it is the array itself; both
    // must come to 300.
    EXPECT_EQ(nlohmann::json::parse(answer.body)["objects"], 300);
    EXPECT_EQ(state()["objects"].size(), 300u);
}

TEST_F(ControlTest, ConfigChangesTheLoginAnswer) {
    ASSERT_EQ(client()
                  .post("/sim/config", R"({"lrd_off_integrations":["KESTREL"],
                         "localconfig":{"MCADInteg-UseZipInCADFileOperations":"true"}})")
                  .status,
              200);
    // The log-in is sent as a raw command from a second client, because the test needs the body of
    // the answer and not just whether log-in succeeded.
    SimClient other(port());
    const auto answer = other.command(
        "handleLoginExCommandForPLMCSA", {},
        R"(<request cname="loginEx"><credentials username="demo" password="demo"/></request>)");
    auto doc = parse(answer.body);
    // The text of commanddata is JSON inside the XML envelope, so the answer is parsed twice. The
    // integrations list arrives in this JSON, the localconfig setting in the XML.
    const auto data = nlohmann::json::parse(doc->document_element().child_value("commanddata"));
    EXPECT_EQ(data["response"][0]["LIN_LRDOFF_UPSINTEGS"], nlohmann::json::array({"KESTREL"}));
    EXPECT_STREQ(
        doc->document_element()
            .child("info")
            .child("localconfig")
            .find_child_by_attribute("setting", "name", "MCADInteg-UseZipInCADFileOperations")
            .attribute("value")
            .value(),
        "true");
    // A job needs at least one poll, so zero is refused with 400.
    EXPECT_EQ(client().post("/sim/config", R"({"job_polls":0})").status, 400);
}

// The users seed brings the demo users and nothing else.
TEST(ControlSeedTest, TheUsersSeedBringsTheUsersAndNoObjects) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--seed", "users"})) << sim.FirstLine();
    SimClient client(sim.Port());
    ASSERT_TRUE(client.login("demo", "demo"));
    ASSERT_TRUE(client.login("multi", "multi"));
    const auto state = sim.State();
    EXPECT_TRUE(state["objects"].empty());
    EXPECT_TRUE(state["vault"].empty());
    EXPECT_TRUE(state["structure"].empty());
    // The earlier log-ins show that the user exists, so this failure comes from the password.
    EXPECT_FALSE(client.login("demo", "wrong"));
}

TEST(ControlStopTest, StopsCleanlyOnSigterm) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.FirstLine();
    SimClient client(sim.Port());
    // An answer here shows that the process is serving before it is told to stop, so the 0 below
    // is the result of a real shutdown.
    EXPECT_EQ(client.get("/plmcsa/alive").status, 200);
    EXPECT_EQ(sim.Stop(), 0);
}

namespace {

// Gives the nanoseconds in which the /sim/busy window is expressed. Test and simulator are
// separate processes, so the window fits the spans only if both read the same monotonic clock;
// wall-clock times would miss them.
std::int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The commands' work is counted, the /sim requests' is not; a delayed command's wait is the
// simulator's.
TEST_F(ControlTest, BusyCountsTheWorkOfRequestsInTheWindow) {
    // Taken before the log-in, so that the log-in's span lies inside the window as well.
    const std::int64_t from = MonotonicNs();
    ASSERT_TRUE(client().login("demo", "demo"));
    ASSERT_EQ(client()
                  .post("/sim/faults",
                        R"({"target":"handleSearchCommand","kind":"delay","delay_ms":300})")
                  .status,
              200);
    client().command("handleSearchCommand", {}, searchBody("*", ""));
    state();
    const std::int64_t to = MonotonicNs();

    const auto answer =
        client().get("/sim/busy?from_ns=" + std::to_string(from) + "&to_ns=" + std::to_string(to));
    ASSERT_EQ(answer.status, 200);
    const auto busy = nlohmann::json::parse(answer.body);
    // The two spans are the log-in and the search. Posting the fault and reading the state also
    // fell in the window but are /sim requests.
    EXPECT_EQ(busy["spans"], 2);
    EXPECT_GE(busy["busy_s"].get<double>(), 0.3);
    // The requests ran one after the other, so their work cannot add up to more than the window,
    // converted here from nanoseconds to seconds.
    EXPECT_LE(busy["busy_s"].get<double>(), static_cast<double>(to - from) / 1e9);
    EXPECT_GE(busy["paths"]["/plmcsa/command/handleSearchCommand"].get<double>(), 0.3);
    EXPECT_TRUE(busy["paths"].contains("/plmcsa/command/handleLoginExCommandForPLMCSA"));
    for (const auto& [path, seconds] : busy["paths"].items()) {
        // rfind with position 0 can match only at the start, so a result of 0 means that the path
        // begins with /sim/.
        EXPECT_NE(path.rfind("/sim/", 0), 0u) << path;
    }

    // Nothing before the window; a reset forgets the spans.
    EXPECT_EQ(nlohmann::json::parse(
                  client().get("/sim/busy?from_ns=1&to_ns=" + std::to_string(from)).body)["spans"],
              0);
    ASSERT_EQ(client().post("/sim/reset", "").status, 200);
    // Without bounds the request is still valid. The reset itself leaves no span, being a /sim
    // request, so the number is 0.
    EXPECT_EQ(nlohmann::json::parse(client().get("/sim/busy").body)["spans"], 0);
    EXPECT_EQ(client().get("/sim/busy?from_ns=soon").status, 400);
}
