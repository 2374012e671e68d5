// Publishing the answer: well-formed XML 1.0 in UTF-8 whatever the server sent, and a
// Response.xml that cannot be written is a failure that says why.
#include "FrameworkTestSupport.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"
#include "xml/KORXMLCharacters.h"

namespace {

// The UTF-8 form of U+FFFD, the Unicode replacement character.
const std::string kReplacement = "\xEF\xBF\xBD";

// Replacement goes byte by byte, not character by character: a three-byte surrogate becomes three
// replacement characters, a single control byte becomes one, and valid multi-byte text is left
// alone.
TEST_F(FrameworkTest, ServerBytesThatXmlDoesNotAllowAreReplacedInTheAnswer) {
    const struct {
        const char* name;
        // The bytes as the server sends them. In the control character case the literal is split
        // in two, since "\x01b" would be read as one longer hex escape.
        std::string raw;
        std::string shown;
    } cases[] = {
        {"not UTF-8", "\xff\xfe", kReplacement + kReplacement},
        {"control character",
         "a\x01"
         "b",
         "a" + kReplacement + "b"},
        {"vertical tab", "a\x0b", "a" + kReplacement},
        {"surrogate", "\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
        {"U+FFFE", "\xef\xbf\xbe", kReplacement + kReplacement + kReplacement},
        {"overlong slash", "\xc0\xaf", kReplacement + kReplacement},
        {"cut sequence", "x\xe2\x82", "x" + kReplacement + kReplacement},
        {"valid text stays", "B\xc3\xbcgel \xe2\x82\xac", "B\xc3\xbcgel \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        // The raw bytes are pasted in unescaped, once as an attribute value and once as element
        // text, because both places have to be repaired.
        const std::string envelope = Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"XML\"",
                                              "<info><cadobject cadid=\"7\" filename=\"" + c.raw +
                                                  "\">" + c.raw + "</cadobject></info>");
        ScopedFakeTransport fake(FakeTransport::Always(envelope));
        // Every case needs a response without an earlier answer, and it must be in place with its
        // folder before the handler that publishes into it runs.
        m_response = TAVPLMCSAResponse_var(new TAVPLMCSAResponse());
        m_response->SetRequestFolder(m_dir.Path());
        auto handler = MakeHandler();
        ASSERT_EQ(handler->InitServerRequest(), S_OK) << c.name;
        ASSERT_EQ(handler->ExecuteCommand(), S_OK) << c.name;
        const std::string text = m_response->GetResponseText().str();
        // The published text itself must hold only characters XML allows, which is checked before
        // any parser sees it.
        EXPECT_TRUE(KORXMLCharacters::IsAllowed(text)) << c.name;
        // A character reference is no way out: XML 1.0 forbids these control characters even when
        // written as &#1; or, for the vertical tab 0x0b, as &#11;.
        EXPECT_EQ(text.find("&#1;"), std::string::npos) << c.name;
        EXPECT_EQ(text.find("&#11;"), std::string::npos) << c.name;
        EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), text) << c.name;
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document;
        ASSERT_EQ(builder.Parse(text, document), S_OK) << c.name;
        const KORIDOMElement object =
            document.GetDocumentElement().FindFirstDescendant("cadobject");
        EXPECT_EQ(object.GetAttribute("filename").str(), c.shown) << c.name;
        EXPECT_EQ(object.GetTextContent().str(), c.shown) << c.name;
    }
}

// The server's answer is a success here, so the failure comes from writing the file alone and has
// to replace that success in the response.
TEST_F(FrameworkTest, AResponseFileThatCannotBeWrittenIsAFailureNamingTheCause) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    // The folder is not created on demand, which is what makes the write fail.
    m_response->SetRequestFolder(m_dir.Path("no-such-folder"));
    auto handler = MakeHandler();
    ASSERT_EQ(handler->InitServerRequest(), S_OK);
    EXPECT_TRUE(FAILED(handler->ExecuteCommand()));
    // The answer still counts as published although no file exists, so a caller can read the
    // reason from the response text.
    ASSERT_TRUE(m_response->IsPublished());
    const std::string text = m_response->GetResponseText().str();
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    ASSERT_EQ(builder.Parse(text, document), S_OK) << text;
    const KORIDOMElement root = document.GetDocumentElement();
    EXPECT_EQ(root.GetAttribute("result"), "failure");
    EXPECT_EQ(root.GetAttribute("cname"), "search");
    const std::string message = root.GetFirstChildElement("error").GetTextContent().str();
    EXPECT_NE(message.find("Response.xml cannot be written"), std::string::npos) << message;
    // The message carries the operating system's own wording for a missing path after the general
    // sentence.
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_EQ(m_response->GetState(), TAVPLMCSA_STATE_FAILED);
}

// With format XML the content is the serialized document from its root; with JSON it is just the
// text inside commanddata, here {"ok":1} without the CDATA marks.
TEST_F(FrameworkTest, TheContentIsTheDocumentTextOrTheCommandDataWhicheverTheFormatSays) {
    const struct {
        const char* format;
        std::string inner;
        std::string content; // empty: the document's own text
    } cases[] = {
        {"XML", "<info><cadobject cadid=\"7\"/></info>", ""},
        {"JSON", "<commanddata><![CDATA[{\"ok\":1}]]></commanddata>", "{\"ok\":1}"},
    };
    for (const auto& c : cases) {
        KORIDOMDocument document;
        ASSERT_EQ(KORIXMLDOMDocumentBuilder().Parse(
                      Envelope(TAVPLMCSA_STATE_SUCCESSFUL,
                               "format=\"" + std::string(c.format) + "\"", c.inner),
                      document),
                  S_OK);
        TAVPLMCSAResponse_var response(new TAVPLMCSAResponse());
        response->SetDocument(document);
        KORUnicodeString text;
        document.Serialize(text, false, false);
        EXPECT_EQ(response->GetContent(), c.content.empty() ? text.str() : c.content) << c.format;
    }
}

TEST_F(FrameworkTest, TheTakenTextIsThePublishedAnswerAndLeavesNoneBehind) {
    ScopedFakeTransport fake(FakeTransport::Always(
        Envelope(TAVPLMCSA_STATE_SUCCESSFUL, {}, "<info><cadobject cadid=\"7\"/></info>")));
    auto handler = MakeHandler();
    ASSERT_EQ(handler->InitServerRequest(), S_OK);
    ASSERT_EQ(handler->ExecuteCommand(), S_OK);
    // Taking hands the text over and empties the response, while the file on disk stays and still
    // matches what was taken.
    const KORUnicodeString taken = m_response->TakeResponseText();
    EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), taken.str());
    EXPECT_NE(taken.str().find("cadid=\"7\""), std::string::npos);
    EXPECT_TRUE(m_response->GetResponseText().IsEmpty());
}

// State, format and error message have to be held apart from the document, since they must still
// answer once it has been let go.
TEST_F(FrameworkTest, AReleasedAnswerKeepsItsStateAndHoldsNoDocumentOrText) {
    KORIDOMDocument document;
    ASSERT_EQ(
        KORIXMLDOMDocumentBuilder().Parse(
            Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"JSON\"",
                     "<commanddata><![CDATA[" + std::string(100000, 'j') + "]]></commanddata>"),
            document),
        S_OK);
    TAVPLMCSAResponse_var response(new TAVPLMCSAResponse());
    // No request folder is set on this response, and publishing succeeds all the same.
    ASSERT_EQ(response->Publish(document), S_OK);
    response->SetErrorMessage("kept");
    // Makes sure there is content to lose; without it the empty content after the release would
    // prove nothing.
    ASSERT_FALSE(response->GetContent().IsEmpty());
    response->ReleaseDocument();
    EXPECT_TRUE(response->GetDocument().IsNull());
    EXPECT_TRUE(response->GetRootNode().IsNull());
    EXPECT_TRUE(response->GetResponseText().IsEmpty());
    EXPECT_TRUE(response->GetContent().IsEmpty());
    EXPECT_EQ(response->GetState(), TAVPLMCSA_STATE_SUCCESSFUL);
    EXPECT_EQ(response->GetFormat(), "JSON");
    EXPECT_EQ(response->GetErrorMessage(), "kept");
    // The next answer is published as any other.
    ASSERT_EQ(response->Publish(document), S_OK);
    // The test's own document handle was not affected by the release, so the same document can be
    // published again and brings its text back.
    EXPECT_NE(response->GetResponseText().str().find("jjjj"), std::string::npos);
}

} // namespace
