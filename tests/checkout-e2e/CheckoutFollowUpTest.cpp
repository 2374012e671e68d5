// The user's answers to the check-out warnings, end to end in one process (the conversation
// lives in its cache): "OK" fetches what the warning held back, "Cancel" fetches nothing,
// an unticked file stays byte for byte as it is with its record, a file changed again since
// the warning brings a new warning, and an answer without its conversation fails clearly.
#include "CheckoutFixture.h"
#include "support/TestText.h"

namespace {

// Most tests lead a check-out to a warning and then send a follow-up command as the user's answer.
// The helpers build those answers, and m_before holds the folder contents that ExpectKept compares
// against.
class CheckoutFollowUpTest : public CheckoutFixture {
protected:
    // The assembly checked out, then shaft and housing changed locally and gear removed: a
    // check-out with warnings on answers the overwrite warning for shaft and housing.
    void OverwriteWarning() {
        // The plain check-out puts the originals in place first, so that the writes below count as
        // local changes to files already checked out.
        CheckInAssembly();
        ASSERT_EQ(Checkout().result, S_OK);
        WriteRandom(m_out / "shaft-0002.prt", 1000, 5);
        WriteRandom(m_out / "housing-0003.prt", 1200, 6);
        // A missing file has nothing to lose, so gear is left out of the overwrite question and is
        // fetched without a tick.
        std::filesystem::remove(m_out / "gear-0001.prt");
        const TAVPLMCSACommandResult warning = Checkout("warnonfileoverwrite=\"TRUE\"");
        const std::string text = warning.responseText.str();
        ASSERT_EQ(warning.result, S_OK) << text;
        ASSERT_TRUE(Contains(text, "<filedetails ")) << text;
        // Files at risk arrive unticked, so keeping them is the default the user has to change.
        ASSERT_EQ(Attribute(text, "CI-PRT-2", "selected"), "false") << text;
        ASSERT_EQ(Attribute(text, "CI-PRT-3", "selected"), "false") << text;
        // Taken after the warning, so it holds the local edits and whatever records the first
        // check-out left.
        m_before = OutSnapshot();
    }
    // The answer to the overwrite warning: cadid -> "true" (overwrite) or "false" (keep).
    static std::string OverwriteAnswer(const std::map<std::string, std::string>& selected,
                                       const std::string& cancel = "false") {
        // The cancel flag sits on the request itself, apart from the ticks, so one answer can
        // carry both. An empty map gives an empty filelist.
        std::string xml = "<request cname=\"checkoutEx\" cse=\"KESTREL\" iid=\"1\" "
                          "cancelcheckout=\"" +
                          cancel + "\"><info><filelist>";
        for (const auto& [cadid, value] : selected) {
            xml += "<filedetails cadid=\"" + cadid + "\" selected=\"" + value + "\"/>";
        }
        return xml + "</filelist></info></request>";
    }
    // The size answer names no cadid: one word decides for the whole download.
    static std::string SizeAnswer(const std::string& input) {
        return "<request cname=\"checkoutEx\" cse=\"KESTREL\" iid=\"1\"><info><action "
               "userinput=\"" +
               input + "\"/></info></request>";
    }
    // A missing file gives false before any read is tried, so the result can also be compared with
    // an expected false.
    bool IsOriginal(const std::string& filename) const {
        return std::filesystem::exists(m_out / filename) &&
               ReadFile(m_out / filename) == ReadFile(m_cad / filename);
    }
    // The file and its record are what they were before the answer.
    void ExpectKept(const std::string& filename) const {
        // These are the keys under which OutSnapshot lists the file and its record, relative to
        // m_out. The file must be in m_before, or at() throws. A file that has since vanished
        // compares as an empty string and fails with its name instead. The record may be missing
        // before, as long as it is then missing or empty now.
        const std::string file = filename;
        const std::string record = ".VANTIRO/" + filename + ".lrd";
        const auto now = OutSnapshot();
        EXPECT_EQ(now.count(file) ? now.at(file) : "", m_before.at(file)) << filename;
        EXPECT_EQ(now.count(record) ? now.at(record) : "",
                  m_before.count(record) ? m_before.at(record) : "")
            << record;
    }
    // Checks the message as well as the failure, because an answer can also be refused while a
    // conversation is still open, and that would be a different result.
    void ExpectNoConversation(const std::string& command, const std::string& xml) {
        const TAVPLMCSACommandResult again = Run(command, xml);
        EXPECT_TRUE(FAILED(again.result)) << again.responseText.str();
        EXPECT_TRUE(Contains(again.responseText.str(), "no check-out in progress"))
            << again.responseText.str();
    }

    // Filled by OverwriteWarning. A test that changes files after the warning has to take it again
    // before it calls ExpectKept or compares snapshots.
    std::map<std::string, std::string> m_before;
};

// There is no column for gear, as the warning does not list it.
struct OverwriteCase {
    const char* name;
    const char* shaft;   // "selected" of CI-PRT-2
    const char* housing; // "selected" of CI-PRT-3
};

// Runs the three combinations through a complete conversation each: warning, answer, check of
// every file, and a repeated answer that must find nothing. The last combination still downloads,
// because gear is missing from the folder.
TEST_F(CheckoutFollowUpTest, TheOverwriteAnswerFetchesWhatTheUserKeptTicked) {
    const OverwriteCase cases[] = {
        {"everything ticked", "true", "true"},
        {"shaft unticked", "false", "true"},
        {"everything unticked", "false", "false"},
    };
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        OverwriteWarning();
        // Counted after the warning, so the ticket of the first check-out is left out. The answer
        // must add exactly one request however many files it fetches: with everything ticked,
        // three files arrive and the count goes from n to n + 1.
        const int tickets = Requests(SimCounts(), "getTicketForCheckout");
        const TAVPLMCSACommandResult result =
            Run("checkoutEx_overridedownload",
                OverwriteAnswer({{"CI-PRT-2", c.shaft}, {"CI-PRT-3", c.housing}}));
        const std::string text = result.responseText.str();
        ASSERT_EQ(result.result, S_OK) << text;
        EXPECT_TRUE(Contains(text, "result=\"success\"")) << text;
        EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), tickets + 1);
        // The missing file arrives whatever the answer.
        EXPECT_TRUE(IsOriginal("gear-0001.prt"));
        EXPECT_EQ(Attribute(text, "CI-PRT-1", "download"), "true") << text;
        const std::pair<const char*, const char*> files[] = {{"CI-PRT-2", "shaft-0002.prt"},
                                                             {"CI-PRT-3", "housing-0003.prt"}};
        // Runs parallel to files: index 0 is the shaft, index 1 the housing.
        const char* selected[] = {c.shaft, c.housing};
        for (std::size_t i = 0; i < 2; ++i) {
            // The same flag decides both the reported download value and the check on disk, so the
            // answer cannot claim one thing and the folder show another.
            const bool overwrite = std::string(selected[i]) == "true";
            EXPECT_EQ(Attribute(text, files[i].first, "download"), overwrite ? "true" : "false")
                << text;
            if (overwrite) {
                EXPECT_TRUE(IsOriginal(files[i].second)) << files[i].second;
            } else {
                ExpectKept(files[i].second);
            }
        }
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
        // The conversation is over.
        ExpectNoConversation("checkoutEx_overridedownload",
                             OverwriteAnswer({{"CI-PRT-2", "true"}}));
        // The next case checks the assembly in again and so needs a fresh fixture. GoogleTest
        // calls the last TearDown itself, which pairs with the SetUp of the last round.
        TearDown();
        SetUp();
    }
}

// The answer ticks the shaft and cancels at once, which shows that the cancel flag outranks the
// ticks. Not even the missing gear is fetched, and the cancelled check-out still returns S_OK.
TEST_F(CheckoutFollowUpTest, CancellingTheOverwriteWarningChangesNothing) {
    OverwriteWarning();
    const int tickets = Requests(SimCounts(), "getTicketForCheckout");
    const TAVPLMCSACommandResult result =
        Run("checkoutEx_overridedownload", OverwriteAnswer({{"CI-PRT-2", "true"}}, "TRUE"));
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    EXPECT_TRUE(Contains(text, "cancelcheckout=\"true\"")) << text;
    EXPECT_TRUE(Contains(text, "User cancelled the Checkout")) << text;
    EXPECT_EQ(OutSnapshot(), m_before);
    // An unchanged count shows that the cancel is handled before a download ticket is requested.
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), tickets);
    ExpectNoConversation("checkoutEx_overridedownload", OverwriteAnswer({{"CI-PRT-2", "true"}}));
}

// Sends five unsuitable answers to one and the same conversation, without a rebuild between them.
// Each must fail for its own cause, which also shows that the failure before it did not end the
// conversation.
TEST_F(CheckoutFollowUpTest, AnAnswerThatDoesNotFitFailsAndKeepsTheConversation) {
    OverwriteWarning();
    struct Case {
        const char* name;
        std::string command;
        std::string xml;
        const char* cause;
    };
    // The second answer names CI-PRT-1, which is gear: it was missing rather than changed, so the
    // warning did not ask about it. The last two are answers of a kind other than the one the
    // conversation waits for.
    const Case cases[] = {
        {"no file list", "checkoutEx_overridedownload",
         "<request cname=\"checkoutEx\" cse=\"KESTREL\"/>", "no info/filelist"},
        {"a cadid the warning did not list", "checkoutEx_overridedownload",
         OverwriteAnswer({{"CI-PRT-2", "false"}, {"CI-PRT-1", "false"}}),
         "the overwrite warning did not list"},
        {"an entry without cadid", "checkoutEx_overridedownload",
         "<request cname=\"checkoutEx\" cse=\"KESTREL\"><info><filelist><filedetails "
         "phid=\"x\" selected=\"false\"/></filelist></info></request>",
         "has no cadid"},
        {"the generic answer", "checkoutEx_overridegenericdownload",
         OverwriteAnswer({{"CI-PRT-2", "false"}}), "generic"},
        {"a size answer", "checkoutEx_filesizedownload", SizeAnswer("OK"),
         "no size warning is waiting"},
    };
    // Taken once before the loop, so the check after it covers the five failures together.
    const int tickets = Requests(SimCounts(), "getTicketForCheckout");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TAVPLMCSACommandResult result = Run(c.command, c.xml);
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << text;
        EXPECT_TRUE(Contains(text, c.cause)) << c.cause << ": " << text;
        EXPECT_EQ(OutSnapshot(), m_before);
    }
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), tickets);
    // The right answer still finds the conversation as the warning left it.
    const TAVPLMCSACommandResult result =
        Run("checkoutEx_overridedownload",
            OverwriteAnswer({{"CI-PRT-2", "false"}, {"CI-PRT-3", "true"}}));
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    ExpectKept("shaft-0002.prt");
    EXPECT_TRUE(IsOriginal("housing-0003.prt"));
    EXPECT_TRUE(IsOriginal("gear-0001.prt"));
}

// A tick counts for the file as it was when the warning was given. If the contents differ by the
// time the answer arrives, the user has not agreed to lose them and is asked again.
TEST_F(CheckoutFollowUpTest, AFileChangedSinceTheWarningIsNotOverwrittenOnThatAnswer) {
    OverwriteWarning();
    // housing changes again, and gear appears, after the warning.
    WriteRandom(m_out / "housing-0003.prt", 1300, 7);
    // Gear would have been fetched without a question while it was missing. Now that it exists,
    // fetching it would overwrite content the user was not asked about, so it joins the new
    // warning.
    WriteRandom(m_out / "gear-0001.prt", 900, 8);
    // The two writes above are the test's own, so the snapshot is renewed before the answer is
    // sent. The shaft's entry stays the same, which lets ExpectKept still use it at the end.
    m_before = OutSnapshot();
    const TAVPLMCSACommandResult warning =
        Run("checkoutEx_overridedownload",
            OverwriteAnswer({{"CI-PRT-2", "false"}, {"CI-PRT-3", "true"}}));
    const std::string text = warning.responseText.str();
    ASSERT_EQ(warning.result, S_OK) << text;
    // A renewed question is no failure: the command returns S_OK and only the result attribute
    // tells it from a finished download.
    EXPECT_TRUE(Contains(text, "result=\"request\"")) << text;
    EXPECT_EQ(Attribute(text, "CI-PRT-3", "selected"), "false") << text;
    EXPECT_EQ(Attribute(text, "CI-PRT-1", "selected"), "false") << text;
    // The unticked file is not asked about again.
    EXPECT_FALSE(Contains(text, "cadid=\"CI-PRT-2\"")) << text;
    EXPECT_EQ(OutSnapshot(), m_before);
    // The answer to the new warning overwrites what it names.
    const TAVPLMCSACommandResult result =
        Run("checkoutEx_overridedownload",
            OverwriteAnswer({{"CI-PRT-1", "true"}, {"CI-PRT-3", "true"}}));
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    EXPECT_TRUE(IsOriginal("housing-0003.prt"));
    EXPECT_TRUE(IsOriginal("gear-0001.prt"));
    ExpectKept("shaft-0002.prt");
}

// An object the request refused by its name is named again by the answer's download.
TEST_F(CheckoutFollowUpTest, TheAnswersDownloadNamesTheObjectsTheRequestRefused) {
    CheckInAssembly();
    ASSERT_EQ(Checkout().result, S_OK);
    WriteRandom(m_out / "shaft-0002.prt", 1000, 5);
    std::string request = DownloadRequest("warnonfileoverwrite=\"TRUE\"");
    // The name would resolve to outside.prt directly in m_dir, one level above m_out. That is the
    // path checked at the end.
    request.insert(request.find("</cadobjectlist>"),
                   "<cadobject cadid=\"CI-BAD\" type=\"Part\" filename=\"../outside.prt\"/>");
    const TAVPLMCSACommandResult warning = Run("checkoutEx_download", request);
    // The refused object does not hold back the warning for the shaft.
    ASSERT_EQ(Attribute(warning.responseText.str(), "CI-PRT-2", "selected"), "false")
        << warning.responseText.str();
    const TAVPLMCSACommandResult result =
        Run("checkoutEx_overridedownload", OverwriteAnswer({{"CI-PRT-2", "true"}}));
    const std::string text = result.responseText.str();
    // One refused object makes the whole result a failure, yet the ticked shaft is still fetched.
    // A caller therefore cannot take a failure to mean that nothing was written.
    EXPECT_TRUE(FAILED(result.result)) << text;
    EXPECT_TRUE(Contains(text, "not fetched: CI-BAD (")) << text;
    EXPECT_TRUE(IsOriginal("shaft-0002.prt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "outside.prt"));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
}

// After "OK" to the size warning a file changed since brings the overwrite warning; the
// answer to that downloads without asking about the size again.
TEST_F(CheckoutFollowUpTest, AnOverwriteWarningAfterTheSizeAnswerDoesNotAskAboutTheSizeAgain) {
    // The question order matters here: size warning, size answer, overwrite warning, overwrite
    // answer. The size consent has to survive the second question.
    CheckInAssembly();
    ASSERT_EQ(Checkout().result, S_OK);
    // With gear gone and the rest unchanged there is something to fetch but nothing to overwrite,
    // so the size warning is the first one to come up.
    std::filesystem::remove(m_out / "gear-0001.prt");
    const TAVPLMCSACommandResult size =
        Checkout("warnonfileoverwrite=\"TRUE\" maxsizelimit=\"10\"");
    ASSERT_TRUE(Contains(size.responseText.str(), "fileSizeCheck")) << size.responseText.str();
    // gear appears after the warning.
    WriteRandom(m_out / "gear-0001.prt", 900, 8);
    // The folder is compared again when the size answer arrives, which is how the new gear file is
    // noticed before it is overwritten.
    const TAVPLMCSACommandResult overwrite = Run("checkoutEx_filesizedownload", SizeAnswer("OK"));
    ASSERT_EQ(Attribute(overwrite.responseText.str(), "CI-PRT-1", "selected"), "false")
        << overwrite.responseText.str();
    const TAVPLMCSACommandResult result =
        Run("checkoutEx_overridedownload", OverwriteAnswer({{"CI-PRT-1", "true"}}));
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    EXPECT_TRUE(Contains(text, "result=\"success\"")) << text;
    EXPECT_EQ(Attribute(text, "CI-PRT-1", "download"), "true") << text;
    EXPECT_TRUE(IsOriginal("gear-0001.prt"));
}

// The command opens the conversation, the input is the word sent as its answer, and fetched tells
// whether the files must arrive.
struct SizeCase {
    const char* name;
    const char* command;
    const char* input;
    bool fetched;
};

// Both ways of opening a conversation are closed by the same size command. The inputs vary in case
// on purpose: "OK" and "ok" both fetch, "cancel" and "Cancel" both do not.
TEST_F(CheckoutFollowUpTest, TheSizeAnswerFetchesOnOKAndNothingOnCancel) {
    const SizeCase cases[] = {
        {"one-step, OK", "checkoutEx", "OK", true},
        {"one-step, cancel", "checkoutEx", "cancel", false},
        {"download, OK", "checkoutEx_download", "ok", true},
        {"download, cancel", "checkoutEx_download", "Cancel", false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckInAssembly();
        // A limit below the assembly's total, so that the warning is certain to come; the
        // assertion on fileSizeCheck guards this.
        const std::string limit = "maxsizelimit=\"1000\"";
        const std::string request =
            std::string(c.command) == "checkoutEx" ? OneStepRequest(limit) : DownloadRequest(limit);
        if (std::string(c.command) == "checkoutEx_download") {
            // The expand tells the sizes the check adds up.
            ASSERT_EQ(Run("checkoutEx_expand",
                          "<request cname=\"checkoutEx\" mode=\"expand\" cse=\"KESTREL\">"
                          "<cadobjectlist><cadobject cadid=\"CI-ASM-1\"/></cadobjectlist>"
                          "</request>")
                          .result,
                      S_OK);
        }
        const TAVPLMCSACommandResult warning = Run(c.command, request);
        ASSERT_TRUE(Contains(warning.responseText.str(), "fileSizeCheck"))
            << warning.responseText.str();
        const TAVPLMCSACommandResult result =
            Run("checkoutEx_filesizedownload", SizeAnswer(c.input));
        const std::string text = result.responseText.str();
        ASSERT_EQ(result.result, S_OK) << text;
        // Cancelling is a regular outcome and reports success too. The difference shows per
        // object, where download is "false" for every file.
        EXPECT_TRUE(Contains(text, "result=\"success\"")) << text;
        for (const CadFile& file : m_files) {
            EXPECT_EQ(Attribute(text, file.cadid, "download"), c.fetched ? "true" : "false")
                << text;
            EXPECT_EQ(IsOriginal(file.filename), c.fetched) << file.filename;
        }
        // There is no earlier check-out in this test, so the count can be compared with a fixed
        // number: one request for the whole assembly after OK, none after a cancel.
        EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), c.fetched ? 1 : 0);
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
        ExpectNoConversation("checkoutEx_filesizedownload", SizeAnswer("OK"));
        TearDown();
        SetUp();
    }
}

// An answer that is neither OK nor cancel must not be taken for either of them.
TEST_F(CheckoutFollowUpTest, AnUnknownSizeAnswerFailsAndFetchesNothing) {
    CheckInAssembly();
    ASSERT_TRUE(Contains(Checkout("maxsizelimit=\"1000\"").responseText.str(), "fileSizeCheck"));
    // The first answer has a word that is not known, the second has no action element at all. Both
    // go to the same open conversation.
    for (const std::string& xml :
         {SizeAnswer("Maybe"), std::string("<request cname=\"checkoutEx\" cse=\"KESTREL\"/>")}) {
        const TAVPLMCSACommandResult result = Run("checkoutEx_filesizedownload", xml);
        EXPECT_TRUE(FAILED(result.result)) << result.responseText.str();
        EXPECT_TRUE(Contains(result.responseText.str(), "result=\"failure\""))
            << result.responseText.str();
    }
    EXPECT_TRUE(OutSnapshot().empty());
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), 0);
    // The conversation waits for a real answer.
    ASSERT_EQ(Run("checkoutEx_filesizedownload", SizeAnswer("OK")).result, S_OK);
    EXPECT_TRUE(IsOriginal("gear-0001.prt"));
}

// Nothing is checked out before, so the three answers meet no open conversation. The last one
// shows that even a cancel fails when there is nothing to cancel.
TEST_F(CheckoutFollowUpTest, AnAnswerWithoutAConversationFails) {
    CheckInAssembly();
    ExpectNoConversation("checkoutEx_filesizedownload", SizeAnswer("OK"));
    ExpectNoConversation("checkoutEx_overridedownload", OverwriteAnswer({{"CI-PRT-2", "true"}}));
    ExpectNoConversation("checkoutEx_overridedownload", OverwriteAnswer({}, "true"));
    EXPECT_TRUE(OutSnapshot().empty());
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), 0);
}

// Target and kind are handed to AddFault, and cause is the text the failed answer must contain.
struct FollowUpFault {
    const char* target;
    const char* kind;
    const char* cause;
};

// The first two faults hit the ticket request, the other three the file transfer. Either way the
// folder must match the snapshot, records included, so a download that fails halfway may not leave
// one file replaced and another not.
TEST_F(CheckoutFollowUpTest, AFaultDuringTheAnswersDownloadLeavesEveryFileAsItWas) {
    const FollowUpFault faults[] = {
        {"getTicketForCheckout", "http500", "download tickets"},
        {"getTicketForCheckout", "jobfail", "refused the download tickets"},
        {"fcs-download", "drop", "Error occured during file download"},
        {"fcs-download", "cut", "Error occured during file download"},
        {"fcs-download", "corrupt", "Error occured during file download"},
    };
    for (const FollowUpFault& fault : faults) {
        SCOPED_TRACE(std::string(fault.target) + " " + fault.kind);
        OverwriteWarning();
        // Set only after OverwriteWarning, whose own check-out needs working tickets and
        // downloads.
        AddFault(fault.target, fault.kind, -1);
        const TAVPLMCSACommandResult result =
            Run("checkoutEx_overridedownload",
                OverwriteAnswer({{"CI-PRT-2", "false"}, {"CI-PRT-3", "true"}}));
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << text;
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        EXPECT_TRUE(Contains(text, fault.cause)) << fault.cause << ": " << text;
        // Housing was ticked and gear was missing, so both were due to be written. Neither may
        // show a trace of the attempt.
        EXPECT_EQ(OutSnapshot(), m_before);
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
        // The next attempt works.
        ClearFaults();
        // The retry begins with a new check-out and its warning, not with the old answer sent
        // again. As the failure changed nothing, m_before still holds for the shaft.
        ASSERT_EQ(Checkout("warnonfileoverwrite=\"TRUE\"").result, S_OK);
        const TAVPLMCSACommandResult again =
            Run("checkoutEx_overridedownload",
                OverwriteAnswer({{"CI-PRT-2", "false"}, {"CI-PRT-3", "true"}}));
        ASSERT_EQ(again.result, S_OK) << again.responseText.str();
        EXPECT_TRUE(IsOriginal("housing-0003.prt"));
        EXPECT_TRUE(IsOriginal("gear-0001.prt"));
        ExpectKept("shaft-0002.prt");
        TearDown();
        SetUp();
    }
}

} // namespace
