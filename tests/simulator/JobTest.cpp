/*
 * Checks commands that are answered as jobs. The first answer carries an intermediate state and a
 * job id, and the client polls with that id until a final state arrives together with the
 * command's real result. The number of polls comes from the job_polls setting or, for a job made
 * by a fault, from the fault's "polls" value. Polling needs a session, which the fixture opens
 * before each test.
 */
#include "SimTest.h"

namespace {

class JobTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(client().login("demo", "demo"));
    }
};

// Asks for one seeded object by cadid and one unknown object by phid, so a single answer shows
// both the found and the not found case.
const char* const kDetails =
    R"(<request cname="cadobjdetails"><cadobjectlist><cadobject cadid="KESTREL-000001"/>)"
    R"(<cadobject phid="NOPE"/></cadobjectlist></request>)";

} // namespace

TEST_F(JobTest, ObjectDetailsFinishAfterTwoPolls) {
    const auto started = client().command("handleZUvuObjDetailsCommand", {}, kDetails);
    auto doc = parse(started.body);
    EXPECT_EQ(attr(*doc, "state"), "StateSuccessfulIntermediate");
    // The id is kept in a string of its own because doc is replaced by each poll's answer.
    const std::string jobId = attr(*doc, "jobid");
    ASSERT_FALSE(jobId.empty());

    // Without a setting or fault the job takes two polls: the first is still intermediate, the
    // second brings the final state and the object list.
    doc = parse(client().poll(jobId).body);
    EXPECT_EQ(attr(*doc, "state"), "StateSuccessfulIntermediate");
    doc = parse(client().poll(jobId).body);
    EXPECT_EQ(attr(*doc, "state"), "StateSuccessful");
    EXPECT_EQ(attr(*doc, "jobid"), jobId);
    const auto list = doc->document_element().child("info").child("cadobjectlist");
    const auto first = list.child("cadobject");
    EXPECT_STREQ(first.attribute("name").value(), "ENGINE-ASM-001");
    EXPECT_STREQ(first.attribute("found").value(), "true");
    EXPECT_EQ(first.attribute("children").as_int(), 4);
    // An unknown object does not fail the command. It keeps its place in the list, as in the
    // request, and is marked with found="false".
    EXPECT_STREQ(first.next_sibling("cadobject").attribute("found").value(), "false");
}

TEST_F(JobTest, JobPollsAreConfigurable) {
    ASSERT_EQ(client().post("/sim/config", R"({"job_polls":1})").status, 200);
    const auto started = client().command("handleZUvuObjDetailsCommand", {}, kDetails);
    // The parsed document is a temporary that lives until the end of this statement, long enough
    // to copy the id out.
    const std::string jobId = attr(*parse(started.body), "jobid");
    EXPECT_EQ(attr(*parse(client().poll(jobId).body), "state"), "StateSuccessful");
}

TEST_F(JobTest, AnyCommandBecomesAJobByFault) {
    ASSERT_EQ(client()
                  .post("/sim/faults",
                        R"({"target":"handleSearchCommand","kind":"job","times":1,"polls":3})")
                  .status,
              200);
    // A search normally answers at once; the fault turns this one into a job with three polls, so
    // polls 1 and 2 are intermediate and poll 3 is final.
    const auto started = client().command("handleSearchCommand", {}, searchBody("PIN-*", "Part"));
    auto doc = parse(started.body);
    ASSERT_EQ(attr(*doc, "state"), "StateSuccessfulIntermediate");
    const std::string jobId = attr(*doc, "jobid");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(attr(*parse(client().poll(jobId).body), "state"), "StateSuccessfulIntermediate");
    }
    doc = parse(client().poll(jobId).body);
    EXPECT_EQ(attr(*doc, "state"), "StateSuccessful");
    // The last poll carries the search's own result, just as a direct answer would.
    EXPECT_TRUE(doc->document_element().child("info").child("cadobjectlist").child("cadobject"));
    // The fault is used up.
    EXPECT_EQ(attr(*parse(client().command("handleSearchCommand", {}, searchBody("*", "")).body),
                   "state"),
              "StateSuccessful");
}

TEST_F(JobTest, HangingJobNeverFinishes) {
    ASSERT_EQ(
        client().post("/sim/faults", R"({"target":"handleSearchCommand","kind":"hang"})").status,
        200);
    const auto started = client().command("handleSearchCommand", {}, searchBody("*", ""));
    const std::string jobId = attr(*parse(started.body), "jobid");
    ASSERT_FALSE(jobId.empty());
    // Twenty polls are ten times what a details job needs by default, so a job that was merely
    // slow by that measure would have ended.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(attr(*parse(client().poll(jobId).body), "state"), "StateSuccessfulIntermediate");
    }
}

TEST_F(JobTest, FailingJobEndsInFailure) {
    ASSERT_EQ(
        client()
            .post("/sim/faults", R"({"target":"handleSearchCommand","kind":"jobfail","polls":1})")
            .status,
        200);
    const auto started = client().command("handleSearchCommand", {}, searchBody("*", ""));
    const std::string jobId = attr(*parse(started.body), "jobid");
    auto doc = parse(client().poll(jobId).body);
    // A failed job ends with a final state of its own, and the envelope's result says failure as
    // well, so a client may go by either.
    EXPECT_EQ(attr(*doc, "state"), "StateFailed");
    EXPECT_EQ(attr(*doc, "result"), "failure");
}

TEST_F(JobTest, UnknownJobAndNoSession) {
    auto doc = parse(client().poll("JOB-999").body);
    EXPECT_EQ(attr(*doc, "result"), "failure");
    // The same poll is repeated without the session cookie. It now gets HTTP 401 instead of a
    // failure envelope, so the missing session takes precedence over the unknown job.
    client().dropCookie("PLMSESSION");
    EXPECT_EQ(client().poll("JOB-999").status, 401);
}
