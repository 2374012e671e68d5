// getStreamAttributes: the file facts of objects named by cadid, as the vault holds them, and
// the fault kinds that hit it by name.
#include "SimTest.h"

namespace {

// The tests compare the answers of the command with the objects in the simulator's state, which
// serves as the reference for file name, hash and size.
class StreamAttributesTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(client().login("demo", "demo"));
    }
    // Takes the cadobject elements as raw XML, so one call can ask for one object or several.
    SimClient::Answer streams(const std::string& objects) {
        return client().command("getStreamAttributes", {},
                                "<request cse=\"KESTREL\" cname=\"checkoutEx\" "
                                "cancelcheckout=\"false\"><cadobjectlist>" +
                                    objects + "</cadobjectlist></request>");
    }
    // The cadids of the first two seeded objects that have a file in the vault.
    std::vector<std::string> filedCadids() {
        std::vector<std::string> cadids;
        const nlohmann::json now = state();
        for (const auto& o : now["objects"]) {
            // Objects without a filename, or with an empty one, have no file facts to compare and
            // are skipped.
            if (cadids.size() < 2 && o.contains("filename") && o["filename"] != "") {
                cadids.push_back(o["cadid"].get<std::string>());
            }
        }
        return cadids;
    }
    // Gives a null JSON value when no object has this cadid.
    nlohmann::json object(const std::string& cadid) {
        const nlohmann::json now = state();
        for (const auto& o : now["objects"]) {
            if (o["cadid"] == cadid) {
                return o;
            }
        }
        return {};
    }
};

TEST_F(StreamAttributesTest, AnswersTheVaultsFactsPerCadid) {
    const std::vector<std::string> cadids = filedCadids();
    ASSERT_EQ(cadids.size(), 2u);
    const auto answer =
        streams("<cadobject cadid=\"" + cadids[0] + "\"/><cadobject cadid=\"" + cadids[1] + "\"/>");
    auto doc = parse(answer.body);
    ASSERT_EQ(attr(*doc, "result"), "success") << answer.body;
    EXPECT_EQ(std::string(doc->document_element().attribute("format").value()), "JSON");
    // The "{}" default keeps the parser from throwing when commanddata has no text; the checks on
    // the entries then have to notice the gap.
    const auto data =
        nlohmann::json::parse(doc->document_element().child("commanddata").text().as_string("{}"));
    for (const std::string& cadid : cadids) {
        SCOPED_TRACE(cadid);
        // The facts sit in the first response element, keyed by cadid, so the order of the answer
        // plays no part.
        const nlohmann::json entry = data["response"][0][cadid];
        const nlohmann::json o = object(cadid);
        EXPECT_EQ(entry["filename"], o["filename"]) << data;
        EXPECT_EQ(entry["hashcode"], o["md5"]) << data;
        // The answer carries the size as text and the state as a number, so 1024 there has to
        // match "1024" here.
        EXPECT_EQ(entry["filesize"], std::to_string(o["size"].get<std::int64_t>())) << data;
        EXPECT_EQ(entry["synchroStatus"], "TRUE") << data;
    }
}

TEST_F(StreamAttributesTest, BadRequestsAndFaultsFail) {
    struct Case {
        const char* name;
        std::string body;
        const char* code;
    };
    // The first three rows break the form of the request in turn: no XML, no object list, no
    // cadid. The last is well formed but names an object that does not exist.
    const Case cases[] = {
        {"not XML", "{", "BAD_REQUEST"},
        {"no list", "<request cname=\"checkoutEx\"/>", "BAD_REQUEST"},
        {"no cadid", "<request><cadobjectlist><cadobject/></cadobjectlist></request>",
         "BAD_REQUEST"},
        {"unknown", "<request><cadobjectlist><cadobject cadid=\"NOPE\"/></cadobjectlist></request>",
         "UNKNOWN_OBJECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = parse(client().command("getStreamAttributes", {}, c.body).body);
        EXPECT_EQ(attr(*doc, "result"), "failure");
        EXPECT_EQ(std::string(doc->document_element().child("error").attribute("code").value()),
                  c.code);
    }
    // at(0) throws when the seed has no object with a file, which fails the test at once.
    const std::string one = "<cadobject cadid=\"" + filedCadids().at(0) + "\"/>";
    for (const char* kind : {"http500", "drop", "malformed", "jobfail"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(
            client()
                .post("/sim/faults",
                      std::string(R"({"target":"getStreamAttributes","kind":")") + kind + "\"}")
                .status,
            200);
        const auto answer = streams(one);
        const auto doc = parse(answer.body);
        // The fault kinds may show at different levels, so any one sign is enough: a status other
        // than 200 (-1 for a broken transport), a result other than success, or another state. A
        // body that is not XML yields empty attributes and so counts too.
        EXPECT_TRUE(answer.status != 200 || attr(*doc, "result") != "success" ||
                    attr(*doc, "state") != "StateSuccessful")
            << answer.body;
        // The fault is removed before the next request, which must succeed again; this also keeps
        // it from reaching the next kind in the loop.
        client().del("/sim/faults");
        EXPECT_EQ(attr(*parse(streams(one).body), "result"), "success");
    }
}

} // namespace
