// Log-in, security context and log-out against the simulator, with the client context and
// the cookie store looked at afterwards.
#include "support/SessionFixture.h"
#include "support/TestText.h"

#include "net/KORSysSetCookie.h"

#include <fstream>

namespace {

class LoginTest : public SessionFixture {};

TEST_F(LoginTest, ALogInEquipsTheClientContextAndAnswersWithTheServicesInformation) {
    StartHost();
    // Posted before the log-in, because the log-in brings the list of disabled integrations into
    // the context, where it is checked below.
    SimPost("/sim/config", R"({"lrd_off_integrations":["Creo","ZEDUZEREVA"]})");
    const TAVPLMCSACommandResult result = Login();
    ASSERT_EQ(result.result, S_OK) << result.problem.str();
    const std::string text = result.responseText.str();
    EXPECT_NE(text.find("state=\"StateSuccessful\""), std::string::npos);
    // Exactly one services_info, under info, and the file says the same.
    EXPECT_EQ(CountOf(text, "<services_info>"), 1u) << text;
    EXPECT_NE(text.find("<info>"), std::string::npos);
    // Comparing the two positions shows that services_info follows the opening info tag.
    EXPECT_LT(text.find("<info>"), text.find("<services_info>"));
    EXPECT_EQ(ReadFile(result.responsePath.str()), text);

    const auto context = m_host->Context();
    ASSERT_TRUE(context->GetServicesInfo());
    // The default host has a registry URL, and that is where the services come from; the next test
    // covers the other source.
    EXPECT_TRUE(context->GetServicesInfo()->IsFromRegistry());
    EXPECT_NE(context->GetServicesInfo()->GetServiceBaseURL("ATRIUM", "T1").str().find("/atrium"),
              std::string::npos);
    const auto gco = context->GetGCODetails("KESTREL");
    ASSERT_TRUE(gco);
    EXPECT_TRUE(gco->IsTypeOfKind("Drawing Format", "TYPE_OBJECT_WITHOUT_FILE"));
    EXPECT_TRUE(gco->IsHashcodeComputationEnabled());
    ASSERT_TRUE(context->GetLCODetails());
    EXPECT_EQ(context->GetLCODetails()->GetSetting("MCADInteg-WarnForFileOverwrite").str(), "true");
    EXPECT_EQ(context->getLRDDisabledIntegrations(), (KORStringList{"Creo", "ZEDUZEREVA"}));
    EXPECT_FALSE(context->GetCASTicket().IsEmpty());

    // The compatibility statement went to the server as the installed file holds it.
    const auto state = SimState();
    EXPECT_NE(state["login_compat_info"].get<std::string>().find("<clientcompatibility"),
              std::string::npos);
    // The statement travels without an XML declaration.
    EXPECT_EQ(state["login_compat_info"].get<std::string>().find("<?xml"), std::string::npos);

    // The trace names the services URL, and never a password or a cookie value.
    const std::string trace = Trace();
    EXPECT_NE(trace.find("/api/v1/platform/instance?id=T1"), std::string::npos);
    EXPECT_EQ(trace.find("password=\"demo\""), std::string::npos);
    const std::string session = KORSysSetCookie::Get("PLMSESSION").str();
    // An empty value would be found at position 0 of any trace, so the search below needs a real
    // cookie value.
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(trace.find(session), std::string::npos);

    // A second log-in still carries exactly one services_info.
    const TAVPLMCSACommandResult again = Login();
    EXPECT_EQ(CountOf(again.responseText.str(), "<services_info>"), 1u);
}

TEST_F(LoginTest, WithoutARegistryTheServicesComeFromTheConcourseURL) {
    // These options are appended to the fixture's defaults and the later one counts, so the empty
    // --registry-url cancels the simulator's URL given before it.
    StartHost({"--registry-url", "", "--concourse-url", ServerUrl()});
    ASSERT_EQ(Login().result, S_OK);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Using service information web-service URL : " + ServerUrl() +
                         "/api/v1/services"),
              std::string::npos)
        << trace;
    ASSERT_TRUE(m_host->Context()->GetServicesInfo());
    EXPECT_FALSE(m_host->Context()->GetServicesInfo()->IsFromRegistry());
}

TEST_F(LoginTest, AWrongPasswordReachesTheIntegrationAndChangesNothing) {
    StartHost();
    const TAVPLMCSACommandResult result = Login("demo", "not-the-password");
    // A refused log-in is not a failed command: the call succeeds, and the integration learns of
    // the refusal from LOGIN_FAILED in the answer text. A caller that looks only at the result
    // code would miss it.
    EXPECT_TRUE(SUCCEEDED(result.result));
    EXPECT_NE(result.responseText.str().find("LOGIN_FAILED"), std::string::npos);
    const auto context = m_host->Context();
    // Services, GCO and LCO details all stay unset, so the context looks as it did before the
    // attempt.
    EXPECT_FALSE(context->GetServicesInfo());
    EXPECT_FALSE(context->GetGCODetails("KESTREL"));
    EXPECT_FALSE(context->GetLCODetails());
    EXPECT_EQ(Trace().find("not-the-password"), std::string::npos);
}

TEST_F(LoginTest, ALogInThatAsksForTheSecurityContextStopsUntilItIsChosen) {
    StartHost();
    // The flag makes the answer list the security contexts instead of completing the log-in.
    // Services and GCO details must stay absent until setsecuritycontext has run, and both are
    // checked again after it.
    const TAVPLMCSACommandResult first =
        Login("multi", "multi", " issecuritycontextrequired=\"true\"");
    ASSERT_EQ(first.result, S_OK);
    EXPECT_NE(first.responseText.str().find("<securitycontexts>"), std::string::npos);
    EXPECT_EQ(first.responseText.str().find("<services_info>"), std::string::npos);
    EXPECT_FALSE(m_host->Context()->GetServicesInfo());
    EXPECT_FALSE(m_host->Context()->GetGCODetails("KESTREL"));

    // The context names come from the answer; choose the second one.
    const std::string text = first.responseText.str();
    // The inner search finds the first context and the outer one starts one character later, which
    // gives the second. With no context at all npos + 1 wraps to 0, the outer search finds nothing
    // either, and the ASSERT reports it.
    const auto second = text.find("<context name=\"", text.find("<context name=\"") + 1);
    ASSERT_NE(second, std::string::npos) << text;
    // 15 is the length of the text <context name=" so start points at the first character of the
    // name, which runs up to the next quotation mark.
    const auto start = second + 15;
    const std::string name = text.substr(start, text.find('"', start) - start);
    const TAVPLMCSACommandResult chosen =
        Run("setsecuritycontext",
            "<request cname=\"setsecuritycontext\" securitycontextname=\"" + name + "\"/>");
    ASSERT_EQ(chosen.result, S_OK) << chosen.problem.str();
    EXPECT_NE(chosen.responseText.str().find("StateSuccessful"), std::string::npos);
    EXPECT_EQ(CountOf(chosen.responseText.str(), "<services_info>"), 1u);
    EXPECT_TRUE(m_host->Context()->GetServicesInfo());
    EXPECT_TRUE(m_host->Context()->GetGCODetails("KESTREL"));
    // The simulator's own session confirms that the choice reached the server and was not just
    // noted in the client.
    EXPECT_EQ(SimState()["sessions"][0]["securitycontext"].get<std::string>(), name);
}

TEST_F(LoginTest, ServicesEndpointFaultsLeaveALogInWithoutServicesInformation) {
    StartHost();
    // The delay of 5000 ms exceeds the 3 seconds that StartHost() sets as timeout, so that round
    // ends as a timed-out call. The other two bring an HTTP error and an unreadable body.
    for (const char* kind : {"http500", "malformed", "delay"}) {
        SCOPED_TRACE(kind);
        SimPost("/sim/faults", std::string(R"({"target":"services","kind":")") + kind +
                                   R"(","times":1,"delay_ms":5000})");
        const TAVPLMCSACommandResult result = Login();
        // The services are an extra to the log-in: their failure is traced, and the integration
        // still gets a successful answer without services_info.
        EXPECT_EQ(result.result, S_OK) << result.problem.str();
        EXPECT_NE(result.responseText.str().find("StateSuccessful"), std::string::npos);
        EXPECT_EQ(result.responseText.str().find("<services_info>"), std::string::npos);
        EXPECT_TRUE(m_host->Context()->GetGCODetails("KESTREL"));
        const std::string trace = Trace();
        EXPECT_NE(trace.find("TAVXPLMCSASessionAnswer::AddServiceInfo"), std::string::npos);
        EXPECT_TRUE(trace.find("Failed to get services information") != std::string::npos ||
                    trace.find("not valid JSON") != std::string::npos)
            << trace;
    }
}

TEST_F(LoginTest, AMissingOrBrokenCompatibilityFileSendsAnEmptyStatement) {
    const auto install = m_dir / "install";
    const auto file =
        install / "reffiles" / "OMRAUPSCompatibility" / "OMRAClient_Compatibility_Info.xml";
    std::filesystem::create_directories(file.parent_path());
    // In turn: no file, an empty file, XML that is not well-formed, and a document type with an
    // external entity, whose content must not end up in the statement. The cast is needed because
    // a bare nullptr has another type than the strings, and the list's element type could not be
    // deduced.
    for (const char* content : {static_cast<const char*>(nullptr), "", "<unclosed",
                                "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><x>&e;</x>"}) {
        SCOPED_TRACE(content ? content : "(missing)");
        // Removes the file of the round before; remove() does not mind if there is none.
        std::filesystem::remove(file);
        if (content) {
            std::ofstream(file) << content;
        }
        // Each round starts a new host. The later --install-dir takes the place of the examples
        // folder among the defaults.
        StartHost({"--install-dir", install.string()});
        ASSERT_EQ(Login().result, S_OK);
        const auto state = SimState();
        // The log-in itself succeeds in every round; only the statement stays empty, both at the
        // server and in the context.
        EXPECT_EQ(state["login_compat_info"].get<std::string>(), "");
        EXPECT_TRUE(m_host->Context()->GetOMRAUPSClientCompatInfo().IsEmpty());
    }
}

TEST_F(LoginTest, LogOutEndsTheSessionAndForgetsItsCookiesEvenWithoutTheServer) {
    StartHost();
    ASSERT_EQ(Login().result, S_OK);
    // Without cookies at this point the count of 0 after the log-out would prove nothing.
    ASSERT_GT(KORSysSetCookie::Count(), 0u);
    const std::string search =
        "<request cname=\"search\"><query name=\"BOLT-*\" type=\"Part\"/></request>";
    // The same search succeeds now and is refused after the log-out, which ties the refusal to the
    // ended session.
    ASSERT_EQ(Run("search", search).result, S_OK);

    const TAVPLMCSACommandResult out = Run("logout", "<request cname=\"logout\"/>");
    EXPECT_EQ(out.result, S_OK);
    // The whole answer is compared, including the declaration and the attributes, because it is a
    // fixed text that the integration gets.
    EXPECT_EQ(out.responseText.str(), "<?xml version=\"1.0\"?><response cname=\"logout\" iid=\"1\" "
                                      "result=\"success\">dologout</response>");
    EXPECT_EQ(ReadFile(out.responsePath.str()), out.responseText.str());
    EXPECT_EQ(KORSysSetCookie::Count(), 0u);
    EXPECT_TRUE(m_host->Context()->GetCASTicket().IsEmpty());
    EXPECT_FALSE(m_host->Context()->GetServicesInfo());
    EXPECT_EQ(SimCounts()["requests"]["handleLogoutCommand"].get<int>(), 1);
    EXPECT_TRUE(SimState()["sessions"].empty());
    // Later commands are refused, and no log-in is attempted without a ticket.
    EXPECT_EQ(Run("search", search).result, E_PLMCSA_SESSION);
    EXPECT_EQ(SimCounts()["requests"]["handleLoginExCommandForPLMCSA"].get<int>(), 1);

    // With the server gone, the integration still gets the fixed answer.
    ASSERT_EQ(Login().result, S_OK);
    // The log-out request can no longer reach the server, so the empty cookie store and ticket
    // below are the connector's own doing.
    m_sim.Stop();
    const TAVPLMCSACommandResult offline = Run("logout", "<request cname=\"logout\"/>");
    EXPECT_EQ(offline.result, S_OK);
    EXPECT_NE(offline.responseText.str().find(">dologout<"), std::string::npos);
    EXPECT_EQ(KORSysSetCookie::Count(), 0u);
    EXPECT_TRUE(m_host->Context()->GetCASTicket().IsEmpty());
}

TEST_F(LoginTest, AnEndedSessionIsRenewedBySingleSignOnOnceAndNeverInALoop) {
    StartHost();
    ASSERT_EQ(Login().result, S_OK);
    const std::string search =
        "<request cname=\"search\"><query name=\"BOLT-*\" type=\"Part\"/></request>";
    // The session cookie is gone (as after a server restart): one SSO log-in, then success.
    KORSysSetCookie::Remove("PLMSESSION");
    EXPECT_EQ(Run("search", search).result, S_OK);
    // One request from the explicit log-in plus one from the renewal.
    EXPECT_EQ(SimCounts()["requests"]["handleLoginExCommandForPLMCSA"].get<int>(), 2);

    // Without a valid ticket the SSO log-in fails once and the command fails clearly.
    KORSysSetCookie::Clear();
    const TAVPLMCSACommandResult failed = Run("search", search);
    EXPECT_EQ(failed.result, E_PLMCSA_SESSION);
    EXPECT_NE(failed.responseText.str().find("session has ended"), std::string::npos);
    // Exactly one more than before: the failed renewal is not tried again.
    EXPECT_EQ(SimCounts()["requests"]["handleLoginExCommandForPLMCSA"].get<int>(), 3);
}

} // namespace
