/*
 * Checks over HTTP that the simulator answers recognition details and keeps locks per user. SetUp
 * logs in as demo and picks two unlocked objects, which the tests name by index in the request XML
 * they build. Lock requests are judged twice: by the answer envelope and by the simulator's own
 * state, read separately. A second logged-in client plays the competing user.
 */
#include "SimTest.h"

namespace {

class RecognitionTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(client().login("demo", "demo"));
        // Keep the state in a local: looping directly over a member of the returned temporary
        // would leave the range dangling. Objects already locked in the seed are passed over,
        // because the lock tests need to start from free ones.
        const auto s = state();
        for (const auto& o : s["objects"]) {
            if (o["lockedby"].get<std::string>().empty() && free_.size() < 2) {
                free_.push_back(o);
            }
        }
        ASSERT_EQ(free_.size(), 2u);
    }

    // The objects string is pasted in as raw XML, so a caller can pass several elements joined
    // together, an unknown object, or an empty string for an empty list.
    static std::string lockBody(const std::string& operation, const std::string& objects) {
        return "<request cname=\"lockunlockEx\" version=\"1\" operation=\"" + operation +
               "\"><cadobjectlist>" + objects + "</cadobjectlist></request>";
    }
    std::string object(std::size_t i) const {
        return "<cadobject cadid=\"" + free_[i]["cadid"].get<std::string>() + "\" phid=\"" +
               free_[i]["phid"].get<std::string>() + "\"/>";
    }
    // Looks the lock up by phid in freshly fetched state. An empty string means that no lock entry
    // exists, which the tests use as the sign of a released object.
    std::string lockHolder(std::size_t i) {
        const nlohmann::json s = state();
        for (const auto& lock : s["locks"]) {
            if (lock["phid"] == free_[i]["phid"]) {
                return lock["user"].get<std::string>();
            }
        }
        return "";
    }
    // A missing error element gives an empty string, since pugixml's null nodes can be chained, so
    // a comparison with an expected code fails instead of crashing.
    static std::string code(const pugi::xml_document& doc) {
        return doc.document_element().child("error").attribute("code").value();
    }

    std::vector<nlohmann::json> free_;
};

} // namespace

TEST_F(RecognitionTest, LrdDetailsAnswersKnownObjectsWithKindsStampsAndTheCallersFolder) {
    // Three ways to name an object: by cadid and phid, by cadid alone with a dirname, and with ids
    // that match nothing.
    const std::string body =
        "<request cname=\"synclocalrecognition\"><cadobjectlist>" + object(0) +
        "<cadobject cadid=\"" + free_[1]["cadid"].get<std::string>() +
        "\" dirname=\"/work/cad\"/><cadobject cadid=\"NOT-KNOWN\" phid=\"NOPE\"/>"
        "</cadobjectlist></request>";
    EXPECT_EQ(attr(*parse(client().command("getLRDDetails", {}, body).body), "result"), "failure")
        << "a sync without TransactionUID";
    const auto answer = client().command("getLRDDetails", {{"TransactionUID", "T-1"}}, body);
    auto doc = parse(answer.body);
    ASSERT_EQ(attr(*doc, "state"), "StateSuccessful") << answer.body;
    const auto list = doc->document_element().child("info").child("cadobjectlist");
    // Copied into a vector so that the count and the order can be checked; the answers are
    // expected in request order, with the second one returning the dirname it was sent.
    std::vector<pugi::xml_node> objects(list.children("cadobject").begin(),
                                        list.children("cadobject").end());
    ASSERT_EQ(objects.size(), 2u) << "the unknown object is left out";
    EXPECT_EQ(std::string(objects[0].attribute("phid").value()), free_[0]["phid"]);
    EXPECT_EQ(std::string(objects[0].attribute("hashcode").value()), free_[0]["md5"]);
    EXPECT_EQ(std::string(objects[1].attribute("phid").value()), free_[1]["phid"]);
    EXPECT_EQ(std::string(objects[1].attribute("dirname").value()), "/work/cad");
    for (const auto& o : objects) {
        EXPECT_FALSE(std::string(o.attribute("classification").value()).empty());
        EXPECT_FALSE(std::string(o.attribute("ceStamp").value()).empty());
        EXPECT_FALSE(std::string(o.attribute("xsStamp").value()).empty());
        EXPECT_FALSE(std::string(o.attribute("macroceStamp").value()).empty());
    }
}

TEST_F(RecognitionTest, LocksBelongToOneUserAndBlockTheOthersCheckin) {
    auto doc = parse(
        client()
            .command("handleXLockUnlockExCommand", {}, lockBody("lock", object(0) + object(1)))
            .body);
    ASSERT_EQ(attr(*doc, "result"), "success");
    EXPECT_EQ(lockHolder(0), "demo");
    EXPECT_EQ(lockHolder(1), "demo");
    // Locking again what one holds is fine.
    doc =
        parse(client().command("handleXLockUnlockExCommand", {}, lockBody("lock", object(0))).body);
    EXPECT_EQ(attr(*doc, "result"), "success");

    SimClient other(port());
    ASSERT_TRUE(other.login("multi", "multi"));
    struct Case {
        const char* operation;
        std::string objects;
        const char* code;
    };
    // Object 0 is held by demo while multi sends these. The last two rows are refused for their
    // form: an operation that is neither lock nor unlock, and a list without objects.
    const Case refused[] = {
        {"lock", object(0), "OBJECT_LOCKED"},
        {"unlock", object(0), "NOT_LOCK_OWNER"},
        {"lock", "<cadobject phid=\"NO-SUCH\"/>", "UNKNOWN_OBJECT"},
        {"toggle", object(0), "BAD_REQUEST"},
        {"lock", "", "BAD_REQUEST"},
    };
    for (const auto& c : refused) {
        doc = parse(
            other.command("handleXLockUnlockExCommand", {}, lockBody(c.operation, c.objects)).body);
        EXPECT_EQ(code(*doc), c.code) << c.operation << " " << c.objects;
        // Checked after every row, so a refusal that still changed the lock is caught at the
        // request that caused it.
        EXPECT_EQ(lockHolder(0), "demo");
    }
    // The other user's check-in of the locked object fails as the metadata job's answer.
    const std::string checkin = "<request cname=\"checkinEx\"><cadobjectlist><cadobject cadid=\"" +
                                free_[0]["cadid"].get<std::string>() +
                                "\" filename=\"x.prt\"/></cadobjectlist></request>";
    doc =
        parse(other.command("handleXCheckinExCommand", {{"TransactionUID", "T-2"}}, checkin).body);
    // Copied out now because doc is replaced by each poll below.
    const std::string job = attr(*doc, "jobid");
    ASSERT_FALSE(job.empty());
    // Polls only while the job reports the intermediate state, at most ten times, so a job that
    // never finishes fails the check below instead of hanging the test.
    for (int i = 0; i < 10 && attr(*doc, "state") == "StateSuccessfulIntermediate"; ++i) {
        doc = parse(other.poll(job).body);
    }
    EXPECT_EQ(code(*doc), "OBJECT_LOCKED");

    // One refused object in a request changes nothing of the others.
    doc = parse(client()
                    .command("handleXLockUnlockExCommand", {},
                             lockBody("unlock", object(1) + "<cadobject phid=\"NO-SUCH\"/>"))
                    .body);
    EXPECT_EQ(code(*doc), "UNKNOWN_OBJECT");
    EXPECT_EQ(lockHolder(1), "demo");

    doc = parse(
        client()
            .command("handleXLockUnlockExCommand", {}, lockBody("unlock", object(0) + object(1)))
            .body);
    ASSERT_EQ(attr(*doc, "result"), "success");
    EXPECT_EQ(lockHolder(0), "");
    EXPECT_EQ(lockHolder(1), "");
    // Taking the lock as multi shows that the release is real: the same request got OBJECT_LOCKED
    // earlier.
    doc = parse(other.command("handleXLockUnlockExCommand", {}, lockBody("lock", object(0))).body);
    EXPECT_EQ(attr(*doc, "result"), "success");
    EXPECT_EQ(lockHolder(0), "multi");
}
