/*
 * Queues faults through /sim/faults and checks how the requests that follow are disturbed. A fault
 * names a target, which is a command, an endpoint or "*" for all, and a kind of disturbance. It
 * first lets "after" matching requests pass, then hits "times" of them, one by default, and leaves
 * the state's list once used up. The fixture logs in before a fault is queued, so the log-in
 * neither suffers from it nor counts towards it.
 */
#include "SimTest.h"

#include <chrono>

namespace {

class FaultTest : public SimTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // session.
        SimTest::SetUp();
        ASSERT_TRUE(client().login("demo", "demo"));
    }

    // Takes one fault object or an array of them. The ASSERT leaves only this helper: if the fault
    // is refused, the calling test is marked as failed but carries on.
    void fault(const std::string& json) {
        const auto answer = client().post("/sim/faults", json);
        ASSERT_EQ(answer.status, 200) << answer.body;
    }

    SimClient::Answer search() {
        return client().command("handleSearchCommand", {}, searchBody("SHAFT-*", "Part"));
    }
};

} // namespace

TEST_F(FaultTest, Http500ThenNormal) {
    fault(R"({"target":"handleSearchCommand","kind":"http500","times":2})");
    EXPECT_EQ(search().status, 500);
    EXPECT_EQ(search().status, 500);
    const auto answer = search();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(attr(*parse(answer.body), "result"), "success");
}

TEST_F(FaultTest, DropCutsTheBody) {
    fault(R"({"target":"handleSearchCommand","kind":"drop"})");
    const auto dropped = search();
    // A cut connection yields no HTTP status; the client reports -1 and keeps the httplib error as
    // the reason.
    EXPECT_EQ(dropped.status, -1);
    EXPECT_NE(dropped.error, httplib::Error::Success);
    EXPECT_EQ(search().status, 200);
}

TEST_F(FaultTest, MalformedIsNoEnvelope) {
    fault(R"({"target":"handleSearchCommand","kind":"malformed"})");
    const auto answer = search();
    EXPECT_EQ(answer.status, 200);
    pugi::xml_document doc;
    // Either outcome counts as malformed: text that does not parse, or XML with another root. The
    // root is looked at only after a successful parse, because pugixml may keep part of a tree
    // after a failed one.
    EXPECT_FALSE(doc.load_string(answer.body.c_str()) &&
                 std::string(doc.document_element().name()) == "response");
}

TEST_F(FaultTest, DelayWaits) {
    fault(R"({"target":"handleSearchCommand","kind":"delay","delay_ms":300})");
    const auto start = std::chrono::steady_clock::now();
    const auto answer = search();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.status, 200);
    // There is only a lower bound, since a busy machine may take longer than the 300 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

TEST_F(FaultTest, EndpointTargetsAndClear) {
    // With times at -1 the services fault is never used up, so it hits twice and stays. The alive
    // fault hits once and goes, which takes the list from 2 entries to 1.
    fault(R"([{"target":"services","kind":"http500","times":-1},
              {"target":"alive","kind":"malformed"}])");
    EXPECT_EQ(client().get("/api/v1/services").status, 500);
    EXPECT_EQ(client().get("/api/v1/services").status, 500);
    EXPECT_EQ(client().get("/plmcsa/alive").body.find("alive"), std::string::npos);
    EXPECT_EQ(state()["faults"].size(), 1u);
    EXPECT_EQ(client().del("/sim/faults").status, 200);
    EXPECT_EQ(client().get("/api/v1/services").status, 200);
    EXPECT_TRUE(state()["faults"].empty());
}

TEST_F(FaultTest, BadFaultsAreRefused) {
    // The kind is what is refused here. A target that matches nothing is accepted, as the test of
    // all kinds relies on.
    EXPECT_EQ(client().post("/sim/faults", R"({"target":"x","kind":"melt"})").status, 400);
    EXPECT_EQ(client().post("/sim/faults", R"({"kind":"drop"})").status, 400);
    EXPECT_EQ(client().post("/sim/faults", "not json").status, 400);
}

TEST_F(FaultTest, AfterLetsRequestsThroughFirst) {
    fault(R"({"target":"handleSearchCommand","kind":"http500","after":2})");
    EXPECT_EQ(search().status, 200);
    // "after" counts down in the state with each request let through: 2, then 1 after the first
    // search, 0 after the second, and the third is hit.
    EXPECT_EQ(state()["faults"][0]["after"], 1);
    EXPECT_EQ(search().status, 200);
    EXPECT_EQ(search().status, 500);
    EXPECT_EQ(search().status, 200);
    EXPECT_TRUE(state()["faults"].empty());
}

TEST_F(FaultTest, AfterCountsOnlyItsTarget) {
    fault(R"({"target":"handleSearchCommand","kind":"http500","after":1})");
    // This request has another target, so "after" stays at 1 and the next search still passes.
    EXPECT_EQ(client().get("/plmcsa/alive").status, 200);
    EXPECT_EQ(search().status, 200);
    EXPECT_EQ(search().status, 500);
}

TEST_F(FaultTest, AfterOnEveryTargetFailsTheNthRequest) {
    // The way a test fails the Nth exchange of a longer conversation.
    fault(R"({"target":"*","kind":"http500","after":2})");
    // With "*" the different requests share one countdown: alive and the search use up the 2, so
    // services, the third, fails.
    EXPECT_EQ(client().get("/plmcsa/alive").status, 200);
    EXPECT_EQ(search().status, 200);
    EXPECT_EQ(client().get("/api/v1/services").status, 500);
    EXPECT_EQ(search().status, 200);
}

TEST_F(FaultTest, AWaitingFaultLetsAnEarlierOneHit) {
    // Both faults see the first search: the malformed one hits it, while the waiting one counts it
    // and goes from 1 to 0. That is why the second search already gets the 500.
    fault(R"([{"target":"handleSearchCommand","kind":"malformed"},
              {"target":"handleSearchCommand","kind":"http500","after":1}])");
    const auto first = search();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body.find("<response"), std::string::npos) << first.body;
    EXPECT_EQ(search().status, 500);
    EXPECT_EQ(search().status, 200);
}

TEST_F(FaultTest, EveryKindIsAcceptedAndShownByItsName) {
    for (const char* kind : {"http500", "malformed", "delay", "drop", "job", "jobfail", "hang"}) {
        // The list is emptied on each round so that faults[0] is the one just posted. No request
        // here matches its target, so it is still there to be read.
        ASSERT_EQ(client().del("/sim/faults").status, 200);
        fault(std::string(R"({"target":"nothing","kind":")") + kind + "\"}");
        const auto faults = state()["faults"];
        ASSERT_EQ(faults.size(), 1u) << kind;
        EXPECT_EQ(faults[0]["kind"], kind);
        EXPECT_EQ(faults[0]["after"], 0) << kind;
    }
    // Kind names are case-sensitive, and an empty one is no default but an error.
    EXPECT_EQ(client().post("/sim/faults", R"({"target":"x","kind":"HTTP500"})").status, 400);
    EXPECT_EQ(client().post("/sim/faults", R"({"target":"x","kind":""})").status, 400);
}
