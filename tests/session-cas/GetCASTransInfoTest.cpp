// "getcastransientinfo": the transient information of the service named by "serviceurl",
// from the registry's authentication service, returned unchanged in "cas_transient".
#include "SessionCasFixture.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "support/TraceCapture.h"

namespace {

// Runs the command against the fixture's connector and compares the response with what the
// recording transport saw of the exchange with the authentication service.
class GetCASTransInfoTest : public SessionCasFixture {
protected:
    // Takes the whole element and not just the URL, so that tests can vary its form, leave it
    // empty or replace it by another element.
    std::string Request(const std::string& serviceUrlElement) {
        return "<request cname=\"getcastransientinfo\">" + serviceUrlElement + "</request>";
    }
    std::string CellarUrl() const { return ServerUrl() + "/cellar"; }

    // Runs the command; on success checks that the answer carries exactly the body the
    // authentication service sent and returns it.
    std::string ExpectTransientInfo(const std::string& xml) {
        // Expects exactly one exchange with the authentication service since the transport was
        // last cleared, so a test that calls this twice must clear the transport in between. It
        // returns the body so that callers can look into it.
        const TAVPLMCSACommandResult result = Run("getcastransientinfo", xml);
        EXPECT_EQ(result.result, S_OK) << result.problem.str();
        const auto cas = m_transport->Seen("/cas/transient");
        EXPECT_EQ(cas.size(), 1u);
        // EXPECT does not stop the function, so without this return a missing exchange would lead
        // to reading the first element of an empty list.
        if (cas.empty()) {
            return {};
        }
        const KORIDOMElement root = Root(result.responseText);
        EXPECT_EQ(root.GetAttribute("state").str(), "StateSuccessful");
        const KORIDOMElement info = root.GetFirstChildElement("info");
        EXPECT_FALSE(info.IsNull()) << result.responseText.str();
        // The text is compared with the recorded body as a whole, so a reformatted or shortened
        // copy would fail.
        EXPECT_EQ(TextOf(result.responseText, "cas_transient"), cas[0].body);
        EXPECT_EQ(TestTempDir::ReadText(result.responsePath.str()), result.responseText.str());
        return cas[0].body;
    }
};

TEST_F(GetCASTransInfoTest, APlainTextServiceUrlIsTakenLikeACdataSection) {
    StartConnector();
    const std::string plain =
        ExpectTransientInfo(Request("<serviceurl>" + CellarUrl() + "</serviceurl>"));
    // The service's answer repeats the URL it was asked for, which shows what the handler took
    // from the element.
    EXPECT_EQ(JsonString(plain, "xzyk_service"), CellarUrl());
    EXPECT_EQ(JsonString(plain, "xzyk_user"), "demo");

    // Otherwise the exchange above would be counted again and the helper would find two instead of
    // one.
    m_transport->Clear();
    const std::string cdata =
        ExpectTransientInfo(Request("<serviceurl><![CDATA[" + CellarUrl() + "]]></serviceurl>"));
    EXPECT_EQ(JsonString(cdata, "xzyk_service"), CellarUrl());
}

TEST_F(GetCASTransInfoTest, BlanksAroundTheServiceUrlAreTrimmed) {
    StartConnector();
    const std::string text =
        ExpectTransientInfo(Request("<serviceurl>\n   " + CellarUrl() + " \t\n</serviceurl>"));
    EXPECT_EQ(JsonString(text, "xzyk_service"), CellarUrl());

    m_transport->Clear();
    // Here blanks stand both around the CDATA section and inside it, and both kinds must go.
    // Otherwise the service would be asked for a URL with blanks at its ends.
    const std::string cdata = ExpectTransientInfo(
        Request("<serviceurl>\n  <![CDATA[  " + CellarUrl() + "  ]]>\n</serviceurl>"));
    EXPECT_EQ(JsonString(cdata, "xzyk_service"), CellarUrl());
}

TEST_F(GetCASTransInfoTest, TheRegistryUrlIsPreferredOverTheConcourseUrl) {
    // A Concourse URL where nothing listens: using it would fail the command.
    Urls urls;
    urls.concourse = "http://127.0.0.1:9";
    StartConnector(urls);
    ExpectTransientInfo(Request("<serviceurl>" + CellarUrl() + "</serviceurl>"));
    const auto cas = m_transport->Seen("/cas/transient");
    ASSERT_EQ(cas.size(), 1u);
    // A reverse search starting at position 0 can match only at the beginning, so this checks the
    // prefix of the URL.
    EXPECT_EQ(cas[0].url.rfind(ServerUrl() + "/cas/transient?service=", 0), 0u) << cas[0].url;
    // The service URL must be encoded inside the query, since its own colon and slashes are part
    // of a parameter value.
    EXPECT_NE(cas[0].url.find(TAVPLMCSAClientUtils::EncodeString(CellarUrl()).str()),
              std::string::npos);
}

TEST_F(GetCASTransInfoTest, WithoutARegistryUrlTheConcourseUrlIsUsed) {
    Urls urls;
    // With the registry URL gone, the Concourse URL keeps the fixture's default, and the command
    // must still get its answer.
    urls.registry = false;
    StartConnector(urls);
    ExpectTransientInfo(Request("<serviceurl>" + CellarUrl() + "</serviceurl>"));
    EXPECT_EQ(EndpointCount("cas"), 1);
}

TEST_F(GetCASTransInfoTest, TheTransientInformationIsReturnedByteForByte) {
    StartConnector();
    // Blanks, a line break, non-ASCII text, markup and a CDATA end inside: nothing is parsed,
    // nothing is changed.
    const std::string odd = " {\"xzyk_reauth_url\":\"http://x/r?a=1&b=2\",\"n\":\"\xC3\xBC <b>\","
                            "\"t\":\"]]><x/>\"}\n\t";
    // Replaces the body on its way back, and for this one exchange only. The CDATA end in the text
    // is the hard part: written unchanged into a CDATA section it would close the section early
    // and break the response.
    m_transport->SetEditor(
        [&](const TAVPLMCSATransportRequest& request, TAVPLMCSATransportAnswer& answer) {
            if (request.url.Contains("/cas/transient")) {
                answer.body = odd;
            }
        });
    // The helper compares the response with the recorded body, and this comparison ties that body
    // to the original text, including the blanks at both ends.
    EXPECT_EQ(ExpectTransientInfo(Request("<serviceurl>" + CellarUrl() + "</serviceurl>")), odd);
}

TEST_F(GetCASTransInfoTest, TheResponseIsOwnerOnlyAndTheTraceHoldsNoTransientInformation) {
    StartConnector();
    // Started after the connector, so that the capture covers the command and not the start-up.
    TraceCapture trace;
    const std::string info =
        ExpectTransientInfo(Request("<serviceurl>" + CellarUrl() + "</serviceurl>"));
    const std::string ticket = JsonString(info, "xzyk_ticket");
    // Stops here if there is no ticket, because the search for it in the trace would mean nothing
    // with an empty text.
    ASSERT_FALSE(ticket.empty());
    const std::string captured = trace.Take();
    // Proves that the trace was really captured; an empty capture would satisfy the two checks
    // that follow.
    EXPECT_NE(captured.find("TAVXPLMCSAGetCASTransInfoCmdHdlr::ExecuteCommand"), std::string::npos);
    EXPECT_EQ(captured.find(ticket), std::string::npos);
    EXPECT_EQ(captured.find("xzyk_"), std::string::npos);
    // Octal 0600 is read and write for the owner and nothing for group or others.
    EXPECT_EQ(TestTempDir::Mode(LastFolder() + "/Response.xml"), 0600);
}

TEST_F(GetCASTransInfoTest, AServiceUrlThatIsNoAbsoluteHttpUrlIsRefused) {
    StartConnector();
    // A relative path, two other schemes, a scheme without a host, blanks that trim to nothing, an
    // empty element, and a request without the element.
    const std::string cases[] = {
        "<serviceurl>cellar/api</serviceurl>",
        "<serviceurl><![CDATA[javascript:alert(1)]]></serviceurl>",
        "<serviceurl>file:///etc/passwd</serviceurl>",
        "<serviceurl>http://</serviceurl>",
        "<serviceurl>   </serviceurl>",
        "<serviceurl/>",
        "<other>" + CellarUrl() + "</other>",
    };
    for (const auto& element : cases) {
        SCOPED_TRACE(element);
        const TAVPLMCSACommandResult result = Run("getcastransientinfo", Request(element));
        EXPECT_TRUE(FAILED(result.result));
        EXPECT_NE(Root(result.responseText).GetAttribute("state").str(), "StateSuccessful");
        EXPECT_EQ(result.responseText.Find("cas_transient"), std::string::npos);
    }
    // Checked once for all cases: each refusal must come before the authentication service is
    // contacted.
    EXPECT_TRUE(m_transport->Seen("/cas/transient").empty());
    EXPECT_EQ(EndpointCount("cas"), 0);
}

TEST_F(GetCASTransInfoTest, AFailingAuthenticationServiceIsAFailureWithoutTransientInformation) {
    StartConnector();
    // The service answers with an error although the request is valid, so the failure must come
    // from the exchange and not from the check of the URL.
    AddFault("cas", "http500");
    const TAVPLMCSACommandResult result =
        Run("getcastransientinfo", Request("<serviceurl>" + CellarUrl() + "</serviceurl>"));
    EXPECT_TRUE(FAILED(result.result));
    EXPECT_NE(Root(result.responseText).GetAttribute("state").str(), "StateSuccessful");
    EXPECT_EQ(result.responseText.Find("cas_transient"), std::string::npos);

    // An empty answer is no transient information either.
    m_transport->SetEditor(
        [](const TAVPLMCSATransportRequest& request, TAVPLMCSATransportAnswer& answer) {
            // The exchange takes place but its body is emptied, so the handler has to look at the
            // content of the answer as well.
            if (request.url.Contains("/cas/transient")) {
                answer.body.clear();
            }
        });
    const TAVPLMCSACommandResult empty =
        Run("getcastransientinfo", Request("<serviceurl>" + CellarUrl() + "</serviceurl>"));
    EXPECT_TRUE(FAILED(empty.result));
    EXPECT_EQ(empty.responseText.Find("cas_transient"), std::string::npos);
}

} // namespace
