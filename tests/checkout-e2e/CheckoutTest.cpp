// Check-out end to end: structure, one-step check-out, download, the warnings, and a second
// check-out that fetches nothing.
#include "CheckoutFixture.h"
#include "support/TestText.h"

namespace {

// Adds nothing to the fixture and exists so that these tests carry their own suite name. Besides
// the response text, the tests look at two side effects: how many getTicketForCheckout requests
// the simulator counted, and whether anything landed in the output folder.
class CheckoutTest : public CheckoutFixture {};

TEST_F(CheckoutTest, ExpandAnswersTheStructureWithoutSizes) {
    CheckInAssembly();
    // The same body goes out under three command names, and mode="expand" stays in it even for
    // checkoutEx_path. The expectations do not vary, so the three names must give equivalent
    // answers for this request.
    for (const char* command : {"checkoutEx_expand", "expand", "checkoutEx_path"}) {
        const TAVPLMCSACommandResult result = Run(
            command, "<request cname=\"checkoutEx\" mode=\"expand\" cse=\"KESTREL\"><cadobjectlist>"
                     "<cadobject cadid=\"CI-PRT-1\"/></cadobjectlist></request>");
        const std::string text = result.responseText.str();
        ASSERT_EQ(result.result, S_OK) << text;
        EXPECT_TRUE(Contains(text, "result=\"success\"")) << text;
        EXPECT_EQ(Attribute(text, "CI-PRT-1", "filename"), "gear-0001.prt") << text;
        // The expected hash is computed from the local file that was checked in, so a match ties
        // the answer to the real content and not to a stored constant.
        EXPECT_EQ(Attribute(text, "CI-PRT-1", "hashcode"), Md5(m_cad / "gear-0001.prt")) << text;
        EXPECT_FALSE(Contains(text, "authfilesize")) << text;
        EXPECT_FALSE(Contains(text, "visufilesize")) << text;
    }
}

// The demo data's product structure.
class CheckoutDemoObjectTest : public CheckoutFixture {
protected:
    // The seed is the one difference from CheckoutTest. With it the structure already exists after
    // login, so the test below needs no check-in.
    std::string SimSeed() const override { return "demo"; }
};

TEST_F(CheckoutDemoObjectTest, ExpandOfADemoAssemblyListsEverythingBelowIt) {
    StartAndLogin();
    std::string phid;
    const nlohmann::json state = SimState();
    // The phid is looked up by name at run time. If the name is absent, phid stays empty and the
    // assertion after the loop stops the test before it sends a request without an id.
    for (const auto& object : state["objects"]) {
        if (object.value("name", "") == "ENGINE-ASM-001") {
            phid = object.value("phid", "");
        }
    }
    ASSERT_FALSE(phid.empty());
    const TAVPLMCSACommandResult result =
        Run("checkoutEx_expand", "<request cname=\"checkoutEx\" cse=\"KESTREL\"><cadobjectlist>"
                                 "<cadobject phid=\"" +
                                     phid + "\"/></cadobjectlist></request>");
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    // The top assembly, its four sub-assemblies and their forty parts.
    EXPECT_EQ(CountOf(text, "<cadobject "), 45u) << text;
    EXPECT_TRUE(Contains(text, "filename=\"engine-asm-001.asm\"")) << text;
    EXPECT_TRUE(Contains(text, "lockedby=\"")) << text;
}

// An object asked for twice, by cadid and by phid, is listed once; the others as they are.
TEST_F(CheckoutTest, ExpandListsAnObjectAskedForTwiceOnce) {
    CheckInAssembly();
    // An empty phid would turn the last entry of the request into a different question, so the
    // test stops here if the lookup finds nothing.
    const std::string phid = Object(SimState(), "CI-PRT-1").value("phid", std::string());
    ASSERT_FALSE(phid.empty());
    const TAVPLMCSACommandResult result =
        Run("checkoutEx_expand",
            "<request cname=\"checkoutEx\" mode=\"expand\" cse=\"KESTREL\"><cadobjectlist>"
            "<cadobject cadid=\"CI-PRT-1\"/><cadobject cadid=\"CI-PRT-2\"/>"
            "<cadobject cadid=\"CI-PRT-1\"/><cadobject phid=\"" +
                phid + "\"/></cadobjectlist></request>");
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    // Four entries were asked for and three of them mean CI-PRT-1, which leaves two. The blank
    // after "<cadobject" matters: without it the enclosing "<cadobjectlist" would be counted too.
    EXPECT_EQ(CountOf(text, "<cadobject "), 2u) << text;
    EXPECT_EQ(Attribute(text, "CI-PRT-1", "filename"), "gear-0001.prt") << text;
    EXPECT_EQ(Attribute(text, "CI-PRT-2", "filename"), "shaft-0002.prt") << text;
}

TEST_F(CheckoutTest, AnUnknownObjectIsTheServersFailure) {
    StartAndLogin();
    // The session is logged in but nothing was checked in, so the failure has to come from the
    // objects and not from a missing login.
    const TAVPLMCSACommandResult result = Checkout();
    const std::string text = result.responseText.str();
    EXPECT_TRUE(FAILED(result.result)) << text;
    EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
    EXPECT_TRUE(Contains(text, "UNKNOWN_OBJECT")) << text;
    // Zero ticket requests shows that the check-out stops before it turns to the download.
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), 0);
}

TEST_F(CheckoutTest, BadRequestsFailClearly) {
    CheckInAssembly();
    // The order counts. The two follow-up commands come last and must still report that no
    // check-out is in progress, so the failed check-outs before them may not leave a conversation
    // behind.
    struct Case {
        const char* command;
        std::string xml;
        const char* cause;
    } cases[] = {
        {"checkoutEx",
         "<request cname=\"checkoutEx\" workingdirectory=\"" + m_out.string() + "\"/>",
         "no cadobjectlist"},
        {"checkoutEx_download",
         "<request cname=\"checkoutEx\" mode=\"download\" workingdirectory=\"" + m_out.string() +
             "\"/>",
         "no cadobjectlist"},
        {"checkoutEx", OneStepRequest("maxsizelimit=\"lots\""), "is not a number"},
        {"checkoutEx",
         "<request cname=\"checkoutEx\" cse=\"KESTREL\"><cadobjectlist><cadobject "
         "cadid=\"CI-PRT-1\"/></cadobjectlist></request>",
         "no workingdirectory"},
        {"checkoutEx_overridedownload", "<request cname=\"checkoutEx\"/>",
         "no check-out in progress"},
        {"checkoutEx_filesizedownload", "<request cname=\"checkoutEx\"/>",
         "no check-out in progress"},
    };
    for (const Case& c : cases) {
        const TAVPLMCSACommandResult result = Run(c.command, c.xml);
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << c.command << text;
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        EXPECT_TRUE(Contains(text, c.cause)) << c.cause << ": " << text;
        EXPECT_TRUE(OutSnapshot().empty());
    }
    // Counted once after the loop, which covers the six cases together: none of them got as far as
    // asking for tickets.
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), 0);
}

TEST_F(CheckoutTest, ASizeWarningFetchesNothing) {
    CheckInAssembly();
    // The limit of 1000 bytes must stay below the combined size of the checked-in files, or no
    // warning appears. The transaction id is set so that its return in the answer can be checked.
    const TAVPLMCSACommandResult result = Checkout("maxsizelimit=\"1000\" transactionid=\"T7\"");
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    EXPECT_TRUE(Contains(text, "<response result=\"request\" cname=\"checkoutEx\" cse=\"KESTREL\" "
                               "action=\"fileSizeCheck\" cancelcheckout=\"false\" "
                               "transactionid=\"T7\" iid=\"1\">"))
        << text;
    // The reported total must equal the sizes on disk summed over the whole assembly, to the byte,
    // so the test follows the fixture's files if they change.
    std::int64_t total = 0;
    for (const CadFile& file : m_files) {
        total += static_cast<std::int64_t>(std::filesystem::file_size(m_cad / file.filename));
    }
    EXPECT_TRUE(Contains(text, "totalfilesize=\"" + std::to_string(total) + "\"")) << text;
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), 0);
    EXPECT_TRUE(OutSnapshot().empty());
    // The answer to the warning finds the conversation (its handling is not part of this).
    const TAVPLMCSACommandResult followUp =
        Run("checkoutEx_filesizedownload", "<request cname=\"checkoutEx\"/>");
    EXPECT_FALSE(Contains(followUp.responseText.str(), "no check-out in progress"))
        << followUp.responseText.str();
}

TEST_F(CheckoutTest, ALimitAboveTheTotalDoesNotWarn) {
    CheckInAssembly();
    // The injected HTTP 500 ends the download at its first server call. One counted request then
    // proves both that the size check let the check-out pass and that the failed request was not
    // repeated.
    SimPost("/sim/faults", R"({"target":"getTicketForCheckout","kind":"http500"})");
    const TAVPLMCSACommandResult result = Checkout("maxsizelimit=\"100000000\"");
    // No warning: the download is tried (and fails on the tickets here).
    EXPECT_FALSE(Contains(result.responseText.str(), "fileSizeCheck"));
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), 1);
}

// A path answer with nocompletion="true" keeps no sizes: the following download has nothing
// to check its limit against; without it, the sizes of the path answer make it warn.
TEST_F(CheckoutTest, APathAnswerWithNoCompletionKeepsNoSizes) {
    CheckInAssembly();
    // The round that keeps sizes runs first. A size left over from it would make the second round
    // warn, so the second also shows that old sizes do not survive a path answer with
    // nocompletion="true".
    for (const bool noCompletion : {false, true}) {
        SCOPED_TRACE(noCompletion ? "nocompletion" : "completion");
        const TAVPLMCSACommandResult path =
            Run("checkoutEx_path", std::string("<request cname=\"checkoutEx\" mode=\"path\" "
                                               "cse=\"KESTREL\" nocompletion=\"") +
                                       (noCompletion ? "true" : "false") +
                                       "\"><cadobjectlist><cadobject cadid=\"CI-PRT-1\"/>"
                                       "</cadobjectlist></request>");
        ASSERT_EQ(path.result, S_OK) << path.responseText.str();
        EXPECT_TRUE(Contains(path.responseText.str(),
                             noCompletion ? "nocompletion=\"true\"" : "nocompletion=\"false\""));
        // remove_all deletes the folder itself as well, hence the create. Each download thus
        // starts from an empty folder, and files from the round before cannot influence it.
        std::filesystem::remove_all(m_out);
        std::filesystem::create_directories(m_out);
        // With a limit of one byte, a known size of two bytes or more is enough to warn. A missing
        // warning therefore means that no size was known.
        const TAVPLMCSACommandResult download =
            Run("checkoutEx_download", DownloadRequest("maxsizelimit=\"1\""));
        EXPECT_EQ(Contains(download.responseText.str(), "fileSizeCheck"), !noCompletion)
            << download.responseText.str();
    }
}

} // namespace
