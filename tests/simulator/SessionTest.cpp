/*
 * Follows a session from login to logout through the cookies that the client holds. PLMSESSION
 * stands for the session itself and CASTGC for the single sign-on ticket, and the tests drop or
 * restore them one at a time to see what each still opens. Refusals come in two forms: HTTP 401
 * when a command has no session, and HTTP 200 with a failure envelope when a login is turned down.
 * The last test runs a simulator of its own, because it needs other start options.
 */
#include "SimTest.h"

namespace {

class SessionTest : public SimTest {};

// One command serves password login, single sign-on and the choice of a security context; the
// parameters and the body decide which.
const char* const kLogin = "handleLoginExCommandForPLMCSA";

} // namespace

TEST_F(SessionTest, FirstLineNamesThePortAndAliveAnswers) {
    EXPECT_EQ(sim_->FirstLine(), "listening on 127.0.0.1:" + std::to_string(port()));
    EXPECT_GT(port(), 0);
    EXPECT_EQ(client().get("/plmcsa/alive").status, 200);
}

TEST_F(SessionTest, LoginSetsCookiesAndAnswersTheConfiguration) {
    // Sent by hand instead of through login(), because the test needs the raw envelope and login()
    // only returns a bool.
    const auto answer = client().command(
        kLogin,
        {{"SSOLogin", "false"},
         {"issecuritycontextrequired", "false"},
         {"IsCreateContext", "true"},
         {"OMRAUPSClientCompatInfo", "<compat version=\"1\"/>"}},
        R"(<request cname="loginEx"><credentials username="demo" password="demo"/></request>)");
    ASSERT_EQ(answer.status, 200);
    auto doc = parse(answer.body);
    EXPECT_EQ(attr(*doc, "result"), "success");
    EXPECT_EQ(attr(*doc, "state"), "StateSuccessful");
    EXPECT_EQ(attr(*doc, "cname"), "loginEx");
    EXPECT_FALSE(client().cookie("PLMSESSION").empty());
    EXPECT_FALSE(client().cookie("CASTGC").empty());

    const auto info = doc->document_element().child("info");
    const auto kestrel = info.find_child_by_attribute("globalconfig", "integration", "KESTREL");
    ASSERT_TRUE(kestrel);
    EXPECT_STREQ(kestrel.attribute("hashcodecomputation").value(), "true");
    EXPECT_STREQ(kestrel.find_child_by_attribute("typekind", "name", "TYPE_VISUALIZATION_LIKE")
                     .child_value("type"),
                 "Visu");
    EXPECT_TRUE(info.child("localconfig")
                    .find_child_by_attribute("setting", "name", "MCADInteg-WarnForFileOverwrite"));
    // The commanddata element carries JSON as its text, so it is parsed a second time after the
    // XML.
    const auto data = nlohmann::json::parse(doc->document_element().child_value("commanddata"));
    EXPECT_TRUE(data["response"][0]["LIN_LRDOFF_UPSINTEGS"].is_array());

    EXPECT_EQ(client().get("/plmcsa/session").status, 200);
    const auto s = state();
    // The compatibility parameter must come back exactly as sent, markup included.
    EXPECT_EQ(s["login_compat_info"], "<compat version=\"1\"/>");
    EXPECT_EQ(s["sessions"].size(), 1u);
    // The counters are per command name. An exact 1 is possible because the reset in SetUp comes
    // before this login.
    EXPECT_EQ(s["requests"][kLogin], 1);
}

TEST_F(SessionTest, WrongPasswordIsAnEnvelopeFailure) {
    const auto answer = client().command(
        kLogin, {{"SSOLogin", "false"}},
        R"(<request cname="loginEx"><credentials username="demo" password="nope"/></request>)");
    // The request itself succeeded, so the status stays 200 and only the envelope tells of the
    // failure.
    ASSERT_EQ(answer.status, 200);
    auto doc = parse(answer.body);
    EXPECT_EQ(attr(*doc, "result"), "failure");
    EXPECT_EQ(attr(*doc, "state"), "StateFailed");
    EXPECT_STREQ(doc->document_element().child("error").attribute("code").value(), "LOGIN_FAILED");
    EXPECT_FALSE(std::string(doc->document_element().child_value("error")).empty());
    EXPECT_TRUE(client().cookie("PLMSESSION").empty());
    EXPECT_EQ(client().get("/plmcsa/session").status, 401);
}

TEST_F(SessionTest, CommandsWithoutSessionAre401) {
    EXPECT_EQ(client().command("handleSearchCommand", {}, searchBody("*", "Part")).status, 401);
    EXPECT_EQ(client().get("/plmcsa/session").status, 401);
}

TEST_F(SessionTest, LogoutEndsTheSession) {
    ASSERT_TRUE(client().login("demo", "demo"));
    // Both values are saved before the logout, whose answer may clear them from the client.
    const std::string session = client().cookie("PLMSESSION");
    const std::string ticket = client().cookie("CASTGC");
    EXPECT_EQ(client().command("handleSearchCommand", {}, searchBody("*", "")).status, 200);
    const auto logout =
        client().command("handleLogoutCommand", {{"invalidatecurrenthttpsession", "true"}}, "");
    ASSERT_EQ(logout.status, 200);
    EXPECT_EQ(attr(*parse(logout.body), "result"), "success");

    // Putting the old cookies back proves that the server has ended the session; without this the
    // 401 could simply come from a client that sends no cookies.
    client().setCookie("PLMSESSION", session);
    client().setCookie("CASTGC", ticket);
    EXPECT_EQ(client().command("handleSearchCommand", {}, searchBody("*", "")).status, 401);
    EXPECT_EQ(client().get("/plmcsa/session").status, 401);
    // The restored ticket must not open a new session either, so logout has to end both.
    const auto sso = client().command(kLogin, {{"SSOLogin", "true"}}, "");
    EXPECT_EQ(attr(*parse(sso.body), "result"), "failure");
}

TEST_F(SessionTest, SingleSignOnWithTheTicket) {
    ASSERT_TRUE(client().login("demo", "demo"));
    const std::string first = client().cookie("PLMSESSION");
    // Only the session cookie goes; the ticket stays and is the sole credential for the login that
    // follows, which has an empty body.
    client().dropCookie("PLMSESSION");
    EXPECT_EQ(client().get("/plmcsa/session").status, 401);
    const auto answer = client().command(kLogin, {{"SSOLogin", "true"}}, "");
    EXPECT_EQ(attr(*parse(answer.body), "result"), "success");
    EXPECT_FALSE(client().cookie("PLMSESSION").empty());
    // A different value shows that a new session was opened and the old one not handed out again.
    EXPECT_NE(client().cookie("PLMSESSION"), first);
    EXPECT_EQ(client().get("/plmcsa/session").status, 200);

    client().dropCookie("CASTGC");
    client().dropCookie("PLMSESSION");
    const auto without = client().command(kLogin, {{"SSOLogin", "true"}}, "");
    auto doc = parse(without.body);
    EXPECT_EQ(attr(*doc, "result"), "failure");
    EXPECT_STREQ(doc->document_element().child("error").attribute("code").value(), "SSO_FAILED");
}

TEST_F(SessionTest, SecurityContextChoiceAndSelection) {
    // The extra parameter replaces the "false" that login() sends by default, which leaves the
    // session waiting for a choice of context.
    ASSERT_TRUE(client().login("multi", "multi", {{"issecuritycontextrequired", "true"}}));
    auto s = state();
    ASSERT_EQ(s["sessions"].size(), 1u);
    EXPECT_EQ(s["sessions"][0]["contextpending"], true);

    // The listing itself.
    SimClient other(port());
    // A second client logs in by hand to read the offered contexts. This opens another session,
    // which the count further down includes.
    const auto listing = other.command(
        kLogin, {{"issecuritycontextrequired", "true"}},
        R"(<request cname="loginEx"><credentials username="multi" password="multi"/></request>)");
    auto doc = parse(listing.body);
    std::vector<std::string> names;
    for (auto c : doc->document_element().child("info").child("securitycontexts").children()) {
        names.emplace_back(c.attribute("name").value());
    }
    // Compares whole vectors, so the order of the contexts counts as well as their names.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Designer.ACME.Engineering", "Reviewer.ACME.Quality"}));

    // The choice, as the security-context command sends it.
    const std::string session = client().cookie("PLMSESSION");
    // No credentials are sent here: the choice rests on the cookies client() already holds.
    const auto chosen = client().command(kLogin,
                                         {{"Command", kLogin},
                                          {"securitycontextname", "Reviewer.ACME.Quality"},
                                          {"IsCreateContext", "false"},
                                          {"SSOLogin", "true"}},
                                         R"(<request cname="setsecuritycontext"/>)");
    doc = parse(chosen.body);
    EXPECT_EQ(attr(*doc, "result"), "success");
    EXPECT_STREQ(
        doc->document_element().child("info").child("session").attribute("securitycontext").value(),
        "Reviewer.ACME.Quality");
    // The choice applies to the existing session, so the cookie must not change.
    EXPECT_EQ(client().cookie("PLMSESSION"), session);
    s = state();
    // One session from client() and one from other; a third would mean that the choice had opened
    // its own.
    EXPECT_EQ(s["sessions"].size(), 2u);

    // This name is not among the two contexts listed for the user, so it is refused.
    const auto wrong = client().command(
        kLogin, {{"securitycontextname", "Admin.ACME.All"}, {"SSOLogin", "true"}}, "");
    doc = parse(wrong.body);
    EXPECT_EQ(attr(*doc, "result"), "failure");
    EXPECT_STREQ(doc->document_element().child("error").attribute("code").value(),
                 "SECURITY_CONTEXT_INVALID");
}

TEST_F(SessionTest, KeepAliveIsCounted) {
    ASSERT_TRUE(client().login("demo", "demo"));
    for (int i = 0; i < 3; ++i) {
        // The "String" format makes the client send the empty body as text/plain instead of XML.
        const auto answer = client().command("updateClientExistance", {}, "", "String");
        EXPECT_EQ(attr(*parse(answer.body), "result"), "success");
    }
    const auto s = state();
    EXPECT_EQ(s["keepalive_count"], 3);
    EXPECT_EQ(s["requests"]["updateClientExistance"], 3);
}

// A plain TEST without the fixture: the shared simulator runs without --no-auth. The client never
// logs in, so the search goes out with no cookies.
TEST(SessionNoAuthTest, NoAuthServesCommandsWithoutSession) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--seed", "demo", "--no-auth"})) << sim.FirstLine();
    SimClient client(sim.Port());
    const auto answer = client.command(
        "handleSearchCommand", {},
        R"(<request cname="search"><query name="ENGINE-ASM-001" type="Assembly"/></request>)");
    ASSERT_EQ(answer.status, 200);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(answer.body.c_str()));
    EXPECT_STREQ(doc.document_element().attribute("result").value(), "success");
    EXPECT_EQ(sim.Stop(), 0);
}
