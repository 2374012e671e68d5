// "launchatrium": the dashboard opened through the CAS re-authentication URL, optionally with
// an application and content; only platform hosts reach the browser.
#include "SessionCasFixture.h"
#include "core/KORMessageCatalog.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "support/TraceCapture.h"

namespace {

const char* const kLaunched = "Atrium launched successfully.";
const char* const kNotLaunched = "Failed to launch the Atrium.";
// The catalogue and key under which the success text is looked up. The last test replaces that
// entry for one launch and then puts kLaunched back.
const char* const kCatalog = "TAVXPLMCSAUPSImplCatalog";
const char* const kLaunchedKey = "TAVPLMCSALaunchURLCmdHdlr.Message.OMRA0011210646";

class LaunchAtriumTest : public SessionCasFixture {
protected:
    // Without an argument the request carries neither an appid nor a content, so it asks for the
    // bare re-authentication URL.
    TAVPLMCSACommandResult Launch(const std::string& xml = "<request cname=\"launchatrium\"/>") {
        return Run("launchatrium", xml);
    }
    // The re-authentication URL of the one transient information the command asked for.
    std::string ReAuthUrl() {
        const auto cas = m_transport->Seen("/cas/transient");
        // Exactly one exchange must be on record. A test that launches twice therefore has to
        // clear the transport in between, or the count is 2 and this check fails. It is an EXPECT
        // because a function that returns a value cannot use ASSERT, hence the guard for an empty
        // list below.
        EXPECT_EQ(cas.size(), 1u);
        return cas.empty() ? std::string() : JsonString(cas[0].body, "xzyk_reauth_url");
    }
    // The service the transient information was asked for.
    std::string CasService() {
        const auto cas = m_transport->Seen("/cas/transient");
        if (cas.empty()) {
            return {};
        }
        const std::string& url = cas[0].url;
        // Everything after "service=" up to the end of the URL is taken, so the parameter has to
        // be the last one. The 8 added below is the length of "service=".
        const std::size_t at = url.find("service=");
        return at == std::string::npos
                   ? std::string()
                   : TAVPLMCSAClientUtils::DecodeString(url.substr(at + 8)).str();
    }
    // The whole list of launched URLs is compared, not just the last one, so a second browser call
    // or a leftover from an earlier launch fails here too.
    void ExpectLaunched(const TAVPLMCSACommandResult& result, const std::string& url) {
        EXPECT_EQ(result.result, S_OK) << result.problem.str() << result.responseText.str();
        const KORIDOMElement root = Root(result.responseText);
        EXPECT_EQ(root.GetAttribute("state").str(), "StateSuccessful");
        EXPECT_EQ(TextOf(result.responseText, "info"), kLaunched);
        EXPECT_EQ(m_browser.Urls(), std::vector<std::string>{url});
    }
    // A launch without appid and content: the re-authentication URL as it came.
    void ExpectBareLaunch() {
        // The launch has to come first: ReAuthUrl() reads the exchange that this launch leaves in
        // the recorder.
        const TAVPLMCSACommandResult result = Launch();
        ExpectLaunched(result, ReAuthUrl());
    }
    // Checks a refusal from all sides: a failed result code, the failure answer with the error
    // text and without the success text, a response file equal to the answer, and a browser that
    // was not asked. The last point needs a browser recorder without earlier launches.
    void ExpectNotLaunched(const TAVPLMCSACommandResult& result) {
        EXPECT_TRUE(FAILED(result.result));
        const KORIDOMElement root = Root(result.responseText);
        EXPECT_EQ(root.GetAttribute("result").str(), "failure") << result.responseText.str();
        EXPECT_EQ(TextOf(result.responseText, "error"), kNotLaunched);
        EXPECT_EQ(result.responseText.Find(kLaunched), std::string::npos);
        EXPECT_EQ(TestTempDir::ReadText(result.responsePath.str()), result.responseText.str());
        EXPECT_TRUE(m_browser.Urls().empty());
    }
    // Replaces the services information by one whose ATRIUM service has this URL.
    void SetAtriumService(const std::string& atriumUrl) {
        // The new object replaces the whole services information, so WARDEN has to be listed again
        // beside ATRIUM.
        TAVPLMCSAServiceInfo_var services(new TAVPLMCSAServiceInfo());
        const std::string text =
            "{\"tenant\":\"T1\",\"services\":[{\"name\":\"ATRIUM\",\"url\":\"" + atriumUrl +
            "\"},{\"name\":\"WARDEN\",\"url\":\"" + ServerUrl() + "/warden/\"}]}";
        ASSERT_EQ(services->Initialize(KORUnicodeString(text), true, "T1"), S_OK);
        m_host->Context()->SetServicesInfo(services);
    }
};

TEST_F(LaunchAtriumTest, WithoutAppIdOrContentTheBareReAuthenticationUrlIsLaunched) {
    StartConnector();
    const TAVPLMCSACommandResult result = Launch();
    const std::string reauth = ReAuthUrl();
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // test. The part after "?" is left open because it differs from launch to launch.
    ASSERT_EQ(reauth.rfind(ServerUrl() + "/warden/reauth?", 0), 0u) << reauth;
    ExpectLaunched(result, reauth);
    EXPECT_EQ(TestTempDir::ReadText(result.responsePath.str()), result.responseText.str());

    // An appid alone, or content alone, gives no fragment either.
    for (const std::string xml :
         {"<request cname=\"launchatrium\" appid=\"X3DPLAY_AP\"/>",
          "<request cname=\"launchatrium\"><content><![CDATA[objectId=A1]]></content></request>"}) {
        SCOPED_TRACE(xml);
        // Both recorders are emptied before each further launch, since ReAuthUrl() expects one
        // exchange and ExpectLaunched() one browser URL.
        m_transport->Clear();
        m_browser.Clear();
        const TAVPLMCSACommandResult again = Launch(xml);
        ExpectLaunched(again, ReAuthUrl());
    }
}

TEST_F(LaunchAtriumTest, ContentIsHandedToTheApplicationPercentEncoded) {
    StartConnector();
    const TAVPLMCSACommandResult result = Launch(
        "<request cname=\"launchatrium\" appid=\"X3DPLAY_AP\"><content><![CDATA[objectId=A B]]>"
        "</content></request>");
    // The content is split at its "=" into the key "objectId" and the value "A B". The "=" between
    // them stays as it is and only the blank in the value becomes %20.
    ExpectLaunched(result, ReAuthUrl() + "#app:X3DPLAY_AP/content:objectId=A%20B");

    // Blanks before the key go; key and value are encoded; the value keeps further '='.
    m_transport->Clear();
    m_browser.Clear();
    const TAVPLMCSACommandResult encoded = Launch(
        "<request cname=\"launchatrium\" appid=\"app.v-2\"><content><![CDATA[  my key=a&b=c#d/e]]>"
        "</content></request>");
    // The first "=" ends the key, so "my key" becomes my%20key and "a&b=c#d/e" becomes
    // a%26b%3Dc%23d%2Fe. The "/" and "#" of the value must be encoded because the fragment uses
    // the same characters as separators. The dot and the hyphen of the appid pass unchanged.
    ExpectLaunched(encoded, ReAuthUrl() + "#app:app.v-2/content:my%20key=a%26b%3Dc%23d%2Fe");
}

TEST_F(LaunchAtriumTest, ContentWithoutAValueOrKeyGivesNoFragment) {
    StartConnector();
    // In turn: no value, no key, no "=" at all, and nothing but blanks. The appid is valid each
    // time, and the launch still succeeds with the bare URL; unusable content is dropped, whereas
    // an unusable appid is refused.
    for (const std::string content : {"objectId=", "=A1", "objectId", "   "}) {
        SCOPED_TRACE(content);
        m_transport->Clear();
        m_browser.Clear();
        const TAVPLMCSACommandResult result =
            Launch("<request cname=\"launchatrium\" appid=\"APP\"><content><![CDATA[" + content +
                   "]]></content></request>");
        ExpectLaunched(result, ReAuthUrl());
    }
}

TEST_F(LaunchAtriumTest, AnAppIdOutsideTheSafeCharactersIsRefused) {
    StartConnector();
    // A percent sign is refused as such, so an already encoded "a%2F" does not get through. The
    // &quot; is XML for a quotation mark, which means the handler sees x"y. The content is valid
    // in every round, leaving the appid as the only reason for the refusal.
    for (const std::string appId : {"APP/../x", "a b", "a#b", "a%2F", "x&quot;y"}) {
        SCOPED_TRACE(appId);
        const TAVPLMCSACommandResult result =
            Launch("<request cname=\"launchatrium\" appid=\"" + appId +
                   "\"><content><![CDATA[objectId=A1]]></content></request>");
        ExpectNotLaunched(result);
    }
}

TEST_F(LaunchAtriumTest, TheAtriumUrlGetsOneTrailingSlash) {
    StartConnector();
    // The simulator's ATRIUM service has no trailing "/": one is added.
    ExpectBareLaunch();
    EXPECT_EQ(CasService(), ServerUrl() + "/atrium/");

    // One that has it gets no second one.
    SetAtriumService(ServerUrl() + "/atrium/");
    m_transport->Clear();
    m_browser.Clear();
    ExpectBareLaunch();
    EXPECT_EQ(CasService(), ServerUrl() + "/atrium/");
}

TEST_F(LaunchAtriumTest, WithARegistryUrlTheEnvironmentListIsNotAsked) {
    StartConnector();
    ExpectBareLaunch();
    // The simulator counts from its own start, so this covers the log-in as well. The recorder was
    // emptied after the log-in and speaks only for the launch.
    EXPECT_EQ(EndpointCount("environment"), 0);
    EXPECT_TRUE(m_transport->Seen("/environment/list").empty());
}

TEST_F(LaunchAtriumTest, WithoutARegistryUrlTheFirstEnvironmentWithADashboardIsTaken) {
    Urls urls;
    // Has to be set before StartConnector(), which turns these members into the host's command
    // line.
    urls.registry = false;
    StartConnector(urls);
    // The simulator's first environment has no dashboard, the second one has.
    ExpectBareLaunch();
    EXPECT_EQ(EndpointCount("environment"), 1);
    EXPECT_EQ(CasService(), ServerUrl() + "/atrium/");
}

TEST_F(LaunchAtriumTest, AnEmptyDashboardOrNoDashboardAtAllIsAFailure) {
    Urls urls;
    urls.registry = false;
    StartConnector(urls);
    // The first list has a usable dashboard in C, yet the launch must fail: B's empty dashboard
    // ends the search, while A, which has none, is merely passed over. The last list has a
    // dashboard whose scheme is not accepted.
    const std::vector<std::string> lists = {
        "{\"environments\":[{\"name\":\"A\"},{\"name\":\"B\",\"dashboard\":\"\"},"
        "{\"name\":\"C\",\"dashboard\":\"" +
            ServerUrl() + "/atrium\"}]}",
        std::string("{\"environments\":[{\"name\":\"A\"}]}"),
        std::string("{\"environments\":[]}"),
        std::string("{}"),
        std::string("not json"),
        std::string("{\"environments\":[{\"dashboard\":\"ftp://127.0.0.1/atrium\"}]}")};
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        // Each round replaces the editor of the round before. The list is captured by value
        // because the transport keeps the editor beyond this iteration. Answers to other URLs pass
        // unchanged.
        m_transport->SetEditor(
            [list](const TAVPLMCSATransportRequest& request, TAVPLMCSATransportAnswer& answer) {
                if (request.url.Contains("/environment/list")) {
                    answer.body = list;
                }
            });
        ExpectNotLaunched(Launch());
    }
}

TEST_F(LaunchAtriumTest, AMissingServicesObjectOrAtriumServiceIsAFailure) {
    StartConnector();
    // First no services object at all, then one that is valid but lists only Cellar; the handler
    // has to cope with both.
    m_host->Context()->SetServicesInfo(TAVPLMCSAServiceInfo_var());
    ExpectNotLaunched(Launch());

    TAVPLMCSAServiceInfo_var services(new TAVPLMCSAServiceInfo());
    ASSERT_EQ(services->Initialize(
                  KORUnicodeString("{\"tenant\":\"T1\",\"services\":[{\"name\":\"Cellar\","
                                   "\"url\":\"" +
                                   ServerUrl() + "/cellar\"}]}"),
                  true, "T1"),
              S_OK);
    m_host->Context()->SetServicesInfo(services);
    ExpectNotLaunched(Launch());
}

TEST_F(LaunchAtriumTest, AFailingAuthenticationServiceOpensNothing) {
    StartConnector();
    AddFault("cas", "http500");
    ExpectNotLaunched(Launch());
    // One request for one launch: the failed call is not repeated.
    EXPECT_EQ(EndpointCount("cas"), 1);
    AddFault("cas", "malformed");
    ExpectNotLaunched(Launch());
}

TEST_F(LaunchAtriumTest, AFailingEnvironmentListOpensNothing) {
    Urls urls;
    urls.registry = false;
    StartConnector(urls);
    AddFault("environment", "http500");
    ExpectNotLaunched(Launch());
    EXPECT_EQ(EndpointCount("environment"), 1);
    // The environment list is asked for before the transient information, so its failure ends the
    // command before CAS is reached.
    EXPECT_EQ(EndpointCount("cas"), 0);
}

TEST_F(LaunchAtriumTest, ALauncherFailureIsAFailure) {
    StartConnector();
    m_browser.SetResult(E_FAIL);
    const TAVPLMCSACommandResult result = Launch();
    // The launcher's own code comes back as the command's result. ExpectNotLaunched() does not fit
    // here, because it demands a browser that was not called.
    EXPECT_EQ(result.result, E_FAIL);
    EXPECT_EQ(TextOf(result.responseText, "error"), kNotLaunched);
    EXPECT_EQ(result.responseText.Find(kLaunched), std::string::npos);
    // The browser was asked, and said no.
    EXPECT_EQ(m_browser.Urls().size(), 1u);
}

TEST_F(LaunchAtriumTest, AReAuthenticationUrlOnAForeignHostIsRefused) {
    StartConnector();
    // The second URL is a loopback address too, but not the platform's host. In the third,
    // everything before "@" is user information, so the host is evil.example although the text
    // begins with the simulator's address and port. The last two name no host.
    const std::vector<std::string> foreigns = {
        "http://evil.example/warden/reauth?ticket=ST-1", "https://127.0.0.2:1/reauth",
        "http://127.0.0.1:" + std::to_string(m_sim.Port()) + "@evil.example/reauth",
        "javascript:alert(1)", "file:///etc/passwd"};
    for (const std::string& foreign : foreigns) {
        SCOPED_TRACE(foreign);
        m_transport->SetEditor(
            [foreign](const TAVPLMCSATransportRequest& request, TAVPLMCSATransportAnswer& answer) {
                if (request.url.Contains("/cas/transient")) {
                    answer.body = "{\"xzyk_reauth_url\":\"" + foreign + "\"}";
                }
            });
        ExpectNotLaunched(Launch());
    }
}

TEST_F(LaunchAtriumTest, TheTraceShowsTheLaunchedUrlWithoutQueryOrFragment) {
    StartConnector();
    TraceCapture trace;
    const TAVPLMCSACommandResult result = Launch(
        "<request cname=\"launchatrium\" appid=\"APP\"><content><![CDATA[objectId=SECRET-OBJ]]>"
        "</content></request>");
    ASSERT_EQ(result.result, S_OK) << result.problem.str();
    // Indexing [0] relies on the successful launch asserted just above, which cannot do without
    // this exchange.
    const std::string ticket =
        JsonString(m_transport->Seen("/cas/transient")[0].body, "xzyk_ticket");
    // An empty ticket would be found at position 0 of any text and make the search below
    // meaningless.
    ASSERT_FALSE(ticket.empty());
    const std::string captured = trace.Take();
    bool seen = false;
    for (const std::string& line : TraceCapture::Payloads(captured)) {
        const std::size_t at = line.find("Url to be launched: ");
        if (at != std::string::npos) {
            seen = true;
            // The 20 skips the label "Url to be launched: ". The rest of the line is compared as a
            // whole, so any query or fragment behind the path would show.
            EXPECT_EQ(line.substr(at + 20), ServerUrl() + "/warden/reauth");
        }
    }
    // Without this flag a trace that lacks the line altogether would pass the loop unnoticed.
    EXPECT_TRUE(seen) << captured;
    EXPECT_EQ(captured.find(ticket), std::string::npos);
    EXPECT_EQ(captured.find("SECRET-OBJ"), std::string::npos);
}

TEST_F(LaunchAtriumTest, ATextFromTheCatalogReplacesTheDefault) {
    StartConnector();
    KORMessageCatalog::SetMessage(kCatalog, kLaunchedKey, "Atrium ist offen.");
    const TAVPLMCSACommandResult result = Launch();
    // The catalogue is shared by the whole process, so the default is put back before the checks
    // and later tests find it again.
    KORMessageCatalog::SetMessage(kCatalog, kLaunchedKey, kLaunched);
    EXPECT_EQ(result.result, S_OK);
    EXPECT_EQ(TextOf(result.responseText, "info"), "Atrium ist offen.");
}

} // namespace
