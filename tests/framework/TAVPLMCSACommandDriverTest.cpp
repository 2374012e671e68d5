/*
 * Checks that a command run by name gives one answer in two places, as returned text and as
 * Response.xml in the request's folder, on success and on failure alike. The driver takes a
 * command name, asks TestRegistry for a class name, creates that handler and lets it run against a
 * fake transport. The fixture's helpers compare both copies of the answer and the wording of
 * failures. Drivers share the fixture's m_context, where the late answer of an asynchronous
 * request is stored, so a test that reads that store twice has to clear it in between.
 */
#include "framework/TAVPLMCSACommandDriver.h"
#include "FrameworkTestSupport.h"
#include "framework/TAVIPLMCSARegistry.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <map>

// A handler the driver creates by class name: it sends "handleEchoCommand".
class PLMCSATestEchoCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(PLMCSATestEchoCmdHdlr)
public:
    // This name ends up as the last part of the command URL, while the client's own name "echo"
    // travels separately as the "Command" parameter.
    PLMCSATestEchoCmdHdlr() { SetServerCommandName("handleEchoCommand"); }
};

KOR_IMPLEMENT_COMPONENT(PLMCSATestEchoCmdHdlr, TAVPLMCSACmdHdlr, "PLMCSATests")
KOR_REGISTER_COMPONENT(PLMCSATestEchoCmdHdlr, TAVIPLMCSACmdHdlr)

namespace {

// A registry with a few commands: one handled by the test handler, the host's own two and one
// whose handler class nobody registered.
class TestRegistry : public TAVIPLMCSARegistry {
public:
    // An unknown command is not an error here: the call returns S_OK with an empty class name, and
    // the driver has to turn that into its "unknown" failure. Only an empty command name is
    // refused, and className is then left untouched.
    HRESULT GetHandlerClassName(const KORUnicodeString& commandName,
                                KORUnicodeString& className) const override {
        if (commandName.IsEmpty()) {
            return E_INVALIDARG;
        }
        // Lookup is by exact, case-sensitive key, so "echo" is found and "ECHO" is not. The table
        // is built once and shared by all registries of this type.
        static const std::map<std::string, std::string> table = {
            {"echo", "PLMCSATestEchoCmdHdlr"},
            {"ping", "TAVPLMCSAPingCmdHdlr"},
            {"progressstatus", "TAVPLMCSAProgressInfoCmdHdlr"},
            {"orphan", "TAVXPLMCSANoSuchCmdHdlr"},
        };
        const auto hit = table.find(commandName.str());
        className = hit == table.end() ? KORUnicodeString() : KORUnicodeString(hit->second);
        return S_OK;
    }
};

// A parse error is recorded as a test failure but does not stop the test. The element is used
// after the builder and document here are gone, so it has to keep its tree alive by itself.
KORIDOMElement RootOf(const KORUnicodeString& text) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    EXPECT_EQ(builder.Parse(text.view(), document), S_OK) << text.str();
    return document.GetDocumentElement();
}

class CommandDriverTest : public FrameworkTest {
protected:
    // The driver gets a registry of its own but the fixture's context, which lets a test look into
    // m_context after a run.
    TAVPLMCSACommandDriver MakeDriver() {
        return TAVPLMCSACommandDriver(TAVIPLMCSARegistry_var(new TestRegistry()), m_context);
    }
    // The response came as text and as Response.xml in the folder, and both agree.
    void ExpectPublished(const TAVPLMCSACommandResult& result) {
        EXPECT_EQ(result.responsePath, ResponseFile());
        EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), result.responseText.str());
    }
    // Each word must appear both in the error element of the response and in result.problem, so a
    // caller reading either one learns the same cause. Failures are also expected to be published
    // like any other answer.
    void ExpectFailureNaming(const TAVPLMCSACommandResult& result,
                             const std::vector<std::string>& words) {
        EXPECT_LT(result.result, 0);
        ExpectPublished(result);
        const KORIDOMElement root = RootOf(result.responseText);
        EXPECT_EQ(root.GetAttribute("result"), "failure");
        EXPECT_EQ(root.GetAttribute("state"), TAVPLMCSA_STATE_FAILED);
        const KORUnicodeString message = root.GetFirstChildElement("error").GetTextContent();
        for (const auto& word : words) {
            EXPECT_TRUE(message.Contains(word)) << word << " not in: " << message.str();
            EXPECT_TRUE(result.problem.Contains(word))
                << word << " not in: " << result.problem.str();
        }
    }
};

// The fake would answer any request with success, so a command that slipped through would show
// twice: as a wrong state and in the request count.
TEST_F(CommandDriverTest, CommandsThatCannotRunGiveFailureResponsesNamingThem) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    auto driver = MakeDriver();
    const std::string request = "<request cname=\"x\"/>";

    ExpectFailureNaming(driver.RunText("updateClientExistance", request, m_dir.Path()),
                        {"updateClientExistance", "unknown"});
    // Command names are not folded to lower case: "echo" is in the registry, "ECHO" is not.
    ExpectFailureNaming(driver.RunText("ECHO", request, m_dir.Path()), {"ECHO"});
    // The registry does know this command, so the message has to name the class that could not be
    // created as well as the command.
    ExpectFailureNaming(driver.RunText("orphan", request, m_dir.Path()),
                        {"orphan", "TAVXPLMCSANoSuchCmdHdlr"});
    // Text of blanks only counts as empty and is reported as such, not as a parse error.
    ExpectFailureNaming(driver.RunText("echo", "   ", m_dir.Path()), {"empty"});
    ExpectFailureNaming(driver.RunText("echo", "<request>", m_dir.Path()), {"not valid XML"});
    // A request with a document type is refused as a whole, so the entity it declares is not
    // expanded into anything sent or answered.
    ExpectFailureNaming(
        driver.RunText("echo", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
                       m_dir.Path()),
        {"document type"});
    EXPECT_EQ(fake->Count(), 0u) << "nothing reached the platform";

    // Request files: missing, empty, not XML.
    ExpectFailureNaming(driver.RunFile("echo", m_dir.Path("Request.xml")), {"does not exist"});
    TestTempDir::WriteText(m_dir.Path("Request.xml"), "");
    ExpectFailureNaming(driver.RunFile("echo", m_dir.Path("Request.xml")), {"empty"});
    TestTempDir::WriteText(m_dir.Path("Request.xml"), "not xml");
    ExpectFailureNaming(driver.RunFile("echo", m_dir.Path("Request.xml")), {"not a valid request"});
    EXPECT_EQ(fake->Count(), 0u);
}

// The request goes out under the handler's server name, and what the server put in its info part
// comes back in the published answer.
TEST_F(CommandDriverTest, RunsAHandlerByClassNameWithTheRequestFile) {
    ScopedFakeTransport fake(FakeTransport::Always(
        Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"XML\"", "<info><echo/></info>")));
    TestTempDir::WriteText(m_dir.Path("Request.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<request cname=\"echo\"><item name=\"\u00C4\u00D6\u00DC\"/></request>");
    auto driver = MakeDriver();
    const TAVPLMCSACommandResult result = driver.RunFile("echo", m_dir.Path("Request.xml"));
    EXPECT_EQ(result.result, S_OK) << result.problem.str();
    ExpectPublished(result);
    EXPECT_FALSE(RootOf(result.responseText).FindFirstDescendant("echo").IsNull());

    ASSERT_EQ(fake->Count(), 1u);
    const FakeSeenRequest sent = fake->Seen()[0];
    EXPECT_EQ(sent.url, std::string(kServerUrl) + "/plmcsa/command/handleEchoCommand");
    EXPECT_EQ(sent.Value("Command"), "echo");
    // The body is parsed and compared by value, so differences in how the XML is written do not
    // matter while the non-ASCII letters must survive from file to form part.
    EXPECT_EQ(RootOf(sent.Value("__body")).GetFirstChildElement("item").GetAttribute("name"),
              "\u00C4\u00D6\u00DC");
}

// The driver returns and publishes an acknowledgement in the intermediate state, and the server's
// real answer goes to the context. The marker 7 must therefore be found in the store and be absent
// from the response text.
TEST_F(CommandDriverTest, AsynchronousRequestKeepsTheAcknowledgementAndStoresTheFinalAnswer) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(
        TAVPLMCSA_STATE_SUCCESSFUL, "format=\"XML\"", "<info><final marker=\"7\"/></info>")));
    auto driver = MakeDriver();
    const TAVPLMCSACommandResult result =
        driver.RunText("echo", "<request cname=\"echo\" asynchronous=\"true\"/>", m_dir.Path());
    // Any success code will do here, whereas the synchronous run below must give exactly S_OK.
    EXPECT_GE(result.result, 0) << result.problem.str();
    ExpectPublished(result);

    const KORIDOMElement acknowledgement = RootOf(result.responseText);
    EXPECT_EQ(acknowledgement.GetAttribute("state"), TAVPLMCSA_STATE_INTERMEDIATE);
    EXPECT_EQ(acknowledgement.GetAttribute("cname"), "echo");
    EXPECT_TRUE(acknowledgement.FindFirstDescendant("final").IsNull());

    const KORUnicodeString final = m_context->GetFinalAsynchronousResponse();
    ASSERT_FALSE(final.IsEmpty());
    EXPECT_EQ(RootOf(final).FindFirstDescendant("final").GetAttribute("marker"), "7");
    EXPECT_EQ(fake->Count(), 1u) << "the command itself ran once";

    // A synchronous request leaves the store alone.
    m_context->SetFinalAsynchronousResponse("");
    const TAVPLMCSACommandResult sync =
        driver.RunText("echo", "<request cname=\"echo\" asynchronous=\"false\"/>", m_dir.Path());
    EXPECT_EQ(sync.result, S_OK);
    EXPECT_FALSE(RootOf(sync.responseText).FindFirstDescendant("final").IsNull());
    // The store was emptied just before this run, so finding it still empty shows that the
    // synchronous answer went only into the result.
    EXPECT_TRUE(m_context->GetFinalAsynchronousResponse().IsEmpty());
}

// The result code reports the failure although the published response remains the acknowledgement.
// A caller who reads only Response.xml sees the intermediate state and has to look in the context
// for the error.
TEST_F(CommandDriverTest, AsynchronousFailureStoresTheFailure) {
    // The transport itself succeeds and returns S_OK; the failure lies in the HTTP status alone.
    ScopedFakeTransport fake(
        [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
            answer.status = 500;
            return S_OK;
        });
    auto driver = MakeDriver();
    // The attribute value is matched without regard to case, so "TRUE" is asynchronous just like
    // "true" above.
    const TAVPLMCSACommandResult result =
        driver.RunText("echo", "<request cname=\"echo\" asynchronous=\"TRUE\"/>", m_dir.Path());
    EXPECT_LT(result.result, 0);
    ExpectPublished(result);
    EXPECT_EQ(RootOf(result.responseText).GetAttribute("state"), TAVPLMCSA_STATE_INTERMEDIATE);
    const KORIDOMElement final = RootOf(m_context->GetFinalAsynchronousResponse());
    EXPECT_EQ(final.GetAttribute("state"), TAVPLMCSA_STATE_FAILED);
    EXPECT_TRUE(final.GetFirstChildElement("error").GetTextContent().Contains("HTTP 500"));
}

// A request parsed by the caller runs as the same text would: the server is sent that
// request, Response.xml goes to the folder.
TEST_F(CommandDriverTest, AParsedRequestRunsAsItsText) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    auto driver = MakeDriver();
    const std::string text = "<request cname=\"echo\"><query name=\"BOLT*\"/></request>";
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    ASSERT_EQ(builder.Parse(text, document), S_OK);
    const TAVPLMCSACommandResult parsed = driver.RunDocument("echo", document, m_dir.Path());
    EXPECT_EQ(parsed.result, S_OK) << parsed.problem.str();
    ExpectPublished(parsed);
    const TAVPLMCSACommandResult fromText = driver.RunText("echo", text, m_dir.Path());
    EXPECT_EQ(fromText.result, S_OK) << fromText.problem.str();
    EXPECT_EQ(parsed.responseText, fromText.responseText);
    const std::vector<FakeSeenRequest> seen = fake->Seen();
    // One request comes from RunDocument and one from RunText, and the loop holds both to the same
    // body.
    ASSERT_EQ(seen.size(), 2u);
    for (const FakeSeenRequest& request : seen) {
        const TAVPLMCSAFormPart* body = request.Part("__body");
        // Part gives a null pointer when the form has no such part, so this must stop the test
        // before the value is read.
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(RootOf(body->value).FindFirstDescendant("query").GetAttribute("name"), "BOLT*");
    }
}

// Both commands are answered inside the host, so the fake's count must stay at zero to the end.
TEST_F(CommandDriverTest, HostHandlersAnswerWithoutThePlatform) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    auto driver = MakeDriver();

    const TAVPLMCSACommandResult ping = driver.RunText("ping", "<request/>", m_dir.Path());
    EXPECT_EQ(ping.result, S_OK);
    ExpectPublished(ping);
    const KORIDOMElement pong = RootOf(ping.responseText);
    EXPECT_EQ(pong.GetAttribute("state"), TAVPLMCSA_STATE_SUCCESSFUL);
    EXPECT_EQ(pong.GetAttribute("cname"), "ping");
    EXPECT_EQ(pong.GetFirstChildElement("message").GetTextContent(), "pong");

    // The progress text holds "]]>", which would end a CDATA section early and may not stand bare
    // in XML text. It must still read back unchanged from the parsed response.
    driver.GetFCSSharedMemory()->Write("12|40|bolt.prt|upload|]]>|x");
    const TAVPLMCSACommandResult progress =
        driver.RunText("progressstatus", "<request/>", m_dir.Path());
    EXPECT_EQ(progress.result, S_OK);
    ExpectPublished(progress);
    const KORIDOMElement root = RootOf(progress.responseText);
    EXPECT_EQ(root.GetAttribute("cname"), "progressstatus");
    EXPECT_EQ(root.GetFirstChildElement("progress").GetTextContent(),
              "12|40|bolt.prt|upload|]]>|x");
    EXPECT_EQ(fake->Count(), 0u);
}

} // namespace
