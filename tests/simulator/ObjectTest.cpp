/*
 * Runs the commands that look up objects, labels and dialog definitions against the seeded data.
 * Each answer is an XML envelope, and some also carry JSON in commanddata. A command's failure is
 * told by the envelope's result and not by the HTTP status, so the tests read both. The chosen
 * language belongs to the session, so a changeSettings call affects the label requests after it.
 */
#include "SimTest.h"

#include <set>

namespace {

class ObjectTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(client().login("demo", "demo"));
    }

    // Sends a search-like command and returns the object names in the order of the answer. On the
    // way it checks what should hold for such an answer: success, ids on each object, and a
    // matching count. It uses EXPECT throughout because GoogleTest's ASSERT macros cannot be used
    // in a function that returns a value.
    std::vector<std::string> names(const std::string& command, const std::string& body) {
        const auto answer = client().command(command, {}, body);
        EXPECT_EQ(answer.status, 200);
        auto doc = parse(answer.body);
        EXPECT_EQ(attr(*doc, "result"), "success") << answer.body;
        std::vector<std::string> out;
        const auto list = doc->document_element().child("info").child("cadobjectlist");
        for (auto o : list.children("cadobject")) {
            out.emplace_back(o.attribute("name").value());
            EXPECT_FALSE(std::string(o.attribute("phid").value()).empty());
            EXPECT_FALSE(std::string(o.attribute("cadid").value()).empty());
        }
        // The default of -1 makes a missing count fail even for an empty list, where a default of
        // 0 would equal the size and hide it.
        EXPECT_EQ(list.attribute("count").as_int(-1), static_cast<int>(out.size()));
        return out;
    }
};

} // namespace

TEST_F(ObjectTest, SeedHasHundredsOfUniqueObjects) {
    const auto s = state();
    // Without this lower bound an empty seed would pass the checks below, as 0 equals 0.
    ASSERT_GE(s["objects"].size(), 200u);
    std::set<std::string> phids;
    std::set<std::string> cadids;
    for (const auto& o : s["objects"]) {
        phids.insert(o["phid"].get<std::string>());
        cadids.insert(o["cadid"].get<std::string>());
    }
    // A set drops duplicates, so the sizes agree only if all ids differ: three objects of which
    // two share an id would give a set of 2.
    EXPECT_EQ(phids.size(), s["objects"].size());
    EXPECT_EQ(cadids.size(), s["objects"].size());
    // The vault holds as many entries as there are objects.
    EXPECT_EQ(s["vault"].size(), s["objects"].size());
}

TEST_F(ObjectTest, SearchByGlobAndType) {
    EXPECT_EQ(names("handleSearchCommand", searchBody("ENGINE-ASM-001", "Assembly")),
              (std::vector<std::string>{"ENGINE-ASM-001"}));
    // Here "*" stands for the leading name and "?" for the last digit, so ENGINE-ASM-001 is one of
    // the five.
    EXPECT_EQ(names("handleSearchCommand", searchBody("*-ASM-00?", "Assembly")).size(), 5u);
    EXPECT_EQ(names("handleSearchCommand", searchBody("BOLT-M8-0042", "Part")),
              (std::vector<std::string>{"BOLT-M8-0042"}));
    // Drawings of the same name stem are not parts.
    for (const auto& name : names("handleSearchCommand", searchBody("*", "Part"))) {
        EXPECT_EQ(name.find("-DRW"), std::string::npos) << name;
    }
    const auto drawings = names("handleSearchCommand", searchBody("*-DRW", "Drawing"));
    EXPECT_FALSE(drawings.empty());
    // Name and type must both match: the object exists, but as an Assembly. An empty result is
    // still a success, which names() checks.
    EXPECT_TRUE(names("handleSearchCommand", searchBody("ENGINE-ASM-001", "Part")).empty());
    EXPECT_TRUE(names("handleSearchCommand", searchBody("NO-SUCH-*", "")).empty());
    // Letter case is ignored; '?' takes exactly one character.
    EXPECT_EQ(names("handleSearchCommand", searchBody("bolt-m8-004?", "part")).size(), 1u);
    // The pattern has to cover the whole name. It leaves three characters after "BOLT-M8-", while
    // names such as BOLT-M8-0042 have four.
    EXPECT_TRUE(names("handleSearchCommand", searchBody("BOLT-M8-04?", "Part")).empty());
}

TEST_F(ObjectTest, FindObjectsUsesTheSameQuery) {
    const auto found =
        names("findObjects", R"(<request cname="findobjects"><query name="GEAR-*" type="Part"/>)"
                             R"(</request>)");
    EXPECT_FALSE(found.empty());
    for (const auto& name : found) {
        EXPECT_EQ(name.rfind("GEAR-", 0), 0u);
    }
    // A body that cannot be parsed still gets a proper envelope, with the failure in its result.
    const auto answer = client().command("findObjects", {}, "not xml");
    EXPECT_EQ(attr(*parse(answer.body), "result"), "failure");
}

TEST_F(ObjectTest, ChangeLocale) {
    auto answer = client().command(
        "changeSettings", {},
        R"(<request cname="changesettings"><setting action="changelocale" language="de"/></request>)");
    auto doc = parse(answer.body);
    const auto setting = doc->document_element().child("info").child("setting");
    EXPECT_STREQ(setting.attribute("action").value(), "changelocale");
    EXPECT_STREQ(setting.attribute("result").value(), "success");
    EXPECT_STREQ(setting.attribute("language").value(), "de");
    // The language is stored with the session, and that is where the label request below takes it
    // from, as it names none itself.
    EXPECT_EQ(state()["sessions"][0]["language"], "de");

    // The labels now come in German.
    answer = client().command(
        "getNLSForUPSAdminType", {},
        R"(<request cname="getnlsforadmintypes"><admintype name="Part"/></request>)");
    doc = parse(answer.body);
    EXPECT_STREQ(doc->document_element()
                     .child("info")
                     .child("nls")
                     .find_child_by_attribute("admintype", "name", "Part")
                     .attribute("nls")
                     .value(),
                 "Teil");

    answer = client().command(
        "changeSettings", {},
        R"(<request cname="changesettings"><setting action="changelocale" language="xx"/></request>)");
    doc = parse(answer.body);
    // The envelope reports that the command ran, while the setting reports its own outcome. A
    // client that read just the envelope would take the unknown language as accepted.
    EXPECT_EQ(attr(*doc, "result"), "success");
    EXPECT_STREQ(doc->document_element().child("info").child("setting").attribute("result").value(),
                 "failure");
}

TEST_F(ObjectTest, TypeLabelsAndUiDefinition) {
    // A language in the request itself is enough; no changelocale came before it. No types are
    // named either, and the answer still holds the labels for Drawing and Assembly.
    auto answer = client().command("getNLSForUPSAdminType", {},
                                   R"(<request cname="getnlsforadmintypes" language="fr"/>)");
    auto doc = parse(answer.body);
    const auto nls = doc->document_element().child("info").child("nls");
    EXPECT_STREQ(
        nls.find_child_by_attribute("admintype", "name", "Drawing").attribute("nls").value(),
        "Dessin");
    // The labels come twice, as XML elements and as a JSON object keyed by type name, and both
    // must be in the requested language.
    const auto data = nlohmann::json::parse(doc->document_element().child_value("commanddata"));
    EXPECT_EQ(data["response"][0]["nls"]["Assembly"], "Assemblage");

    answer = client().command(
        "handleUIDefinitionCommand", {},
        R"(<request cname="uidefinition"><uidefinition name="checkin"/></request>)");
    doc = parse(answer.body);
    const auto ui = doc->document_element().child("info").child("uidefinition");
    EXPECT_STREQ(ui.attribute("name").value(), "checkin");
    EXPECT_TRUE(ui.find_child_by_attribute("field", "name", "comment"));

    answer = client().command(
        "handleUIDefinitionCommand", {},
        R"(<request cname="uidefinition"><uidefinition name="nothing"/></request>)");
    // An unknown dialog name is a failure, not an empty definition.
    EXPECT_EQ(attr(*parse(answer.body), "result"), "failure");
}

TEST_F(ObjectTest, UnknownCommandIsAnEnvelopeFailure) {
    const auto answer = client().command("noSuchCommand", {}, "<request/>");
    // The status is 200 although the command does not exist, so a client has to look for the error
    // code inside the envelope.
    ASSERT_EQ(answer.status, 200);
    auto doc = parse(answer.body);
    EXPECT_EQ(attr(*doc, "result"), "failure");
    EXPECT_STREQ(doc->document_element().child("error").attribute("code").value(),
                 "UNKNOWN_COMMAND");
}
