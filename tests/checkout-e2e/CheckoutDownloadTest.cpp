// Downloads end to end: the files arrive whole with their records, a second check-out fetches
// nothing, a changed file is overwritten only when no warning is wanted.
#include "CheckoutFixture.h"
#include "support/TestText.h"

namespace {

// Runs check-outs through the host and judges them from three sides: the files in m_out against
// the originals in m_cad, the attributes in the answer, and the simulator's request counters.
// Every test calls CheckInAssembly before its first check-out or download, so that the platform
// holds the objects. Tests of a repeated check-out run one first, read a counter or a folder
// snapshot, and compare after the next. The helpers look at m_files or at one named file and
// expect m_cad to be unchanged since the check-in.
class CheckoutDownloadTest : public CheckoutFixture {
protected:
    // The files of the assembly in m_out are the checked-in originals, each with a record
    // holding its hash.
    void ExpectAssemblyArrived(const std::string& answer) {
        // Every file must be marked as downloaded, so this fits only a check-out that found none
        // of them up to date locally. The ASSERT on a missing file ends this helper alone; the
        // calling test carries on.
        for (const CadFile& file : m_files) {
            ASSERT_TRUE(std::filesystem::exists(m_out / file.filename)) << file.filename;
            EXPECT_EQ(ReadFile(m_out / file.filename), ReadFile(m_cad / file.filename))
                << file.filename;
            EXPECT_EQ(Attribute(answer, file.cadid, "download"), "true") << answer;
            // The hash is taken from the original in m_cad, not from the fetched copy, and may
            // stand anywhere in the record's text.
            EXPECT_TRUE(Contains(ReadFile(OutRecord(file.filename)), Md5(m_cad / file.filename)))
                << file.filename;
        }
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the names left behind.
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
    }
    void ExpectFileAndDownload(const std::string& answer, const std::string& cadid,
                               const std::string& filename, const std::string& download) {
        // The content must match the original even when download is "false": a skipped file has to
        // be right already.
        EXPECT_EQ(ReadFile(m_out / filename), ReadFile(m_cad / filename)) << filename;
        EXPECT_EQ(Attribute(answer, cadid, "download"), download) << answer;
    }
};

TEST_F(CheckoutDownloadTest, OneStepCheckoutFetchesTheAssemblyAndWritesItsRecords) {
    CheckInAssembly();
    const TAVPLMCSACommandResult result = Checkout();
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    EXPECT_TRUE(Contains(text, "result=\"success\"")) << text;
    ExpectAssemblyArrived(text);
    EXPECT_EQ(Attribute(text, "CI-PRT-2", "dirname"), m_out.string()) << text;
    // The progress text ends at 100 per cent.
    const TAVPLMCSACommandResult progress = Run("progressstatus", "<request/>");
    // The bars on both sides make 100 a whole field, so a byte count such as 1100 cannot match.
    EXPECT_TRUE(Contains(progress.responseText.str(), "|100|")) << progress.responseText.str();
}

// More objects than the records are made of at a time (1,024): a full slice and the rest. Every
// file still gets its record, and the next check-out of the unchanged files fetches none of
// them.
TEST_F(CheckoutDownloadTest, ACheckoutOfMoreObjectsThanARecordSliceWritesEveryRecord) {
    // The numbers run from 10000 to 11029 and the sizes from 64 to 70 bytes. These 1,030 files
    // come on top of the assembly's own, so at least six objects fall beyond the first 1,024.
    for (int i = 0; i < 1030; ++i) {
        const std::string number = std::to_string(10000 + i);
        m_files.push_back({"CI-MANY-" + number, "Part", "many-" + number + ".prt"});
        WriteRandom(m_cad / m_files.back().filename, 64 + i % 7, 100 + i);
    }
    CheckInAssembly();
    const TAVPLMCSACommandResult result = Checkout();
    const std::string text = result.responseText.str();
    // The answer covers over a thousand objects, so a failure message shows only its first 2,000
    // characters.
    ASSERT_EQ(result.result, S_OK) << text.substr(0, 2000);
    ExpectAssemblyArrived(text);
    // The simulator's counters add up over the whole test, so the second check-out is judged by
    // comparing with this reading, not with zero.
    const int downloads = Endpoint(SimCounts(), "fcs-download");
    const TAVPLMCSACommandResult again = Checkout("warnonfileoverwrite=\"TRUE\"");
    ASSERT_EQ(again.result, S_OK) << again.responseText.str().substr(0, 2000);
    EXPECT_EQ(Endpoint(SimCounts(), "fcs-download"), downloads);
    // The last file added, i = 1029, stands for the remainder after the full slice.
    EXPECT_EQ(Attribute(again.responseText.str(), "CI-MANY-11029", "download"), "false");
}

TEST_F(CheckoutDownloadTest, ASecondCheckoutOfUnchangedFilesFetchesNothing) {
    CheckInAssembly();
    ASSERT_EQ(Checkout().result, S_OK);
    const auto before = OutSnapshot();
    // Tickets are counted as well as downloads: a needless ticket request would not show in the
    // download count.
    const int tickets = Requests(SimCounts(), "getTicketForCheckout");
    const int downloads = Endpoint(SimCounts(), "fcs-download");
    const TAVPLMCSACommandResult again = Checkout("warnonfileoverwrite=\"TRUE\"");
    const std::string text = again.responseText.str();
    ASSERT_EQ(again.result, S_OK) << text;
    for (const CadFile& file : m_files) {
        EXPECT_EQ(Attribute(text, file.cadid, "download"), "false") << text;
    }
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), tickets);
    EXPECT_EQ(Endpoint(SimCounts(), "fcs-download"), downloads);
    EXPECT_EQ(OutSnapshot(), before);
}

TEST_F(CheckoutDownloadTest, AChangedFileBringsTheOverwriteWarningAndStaysAsItIs) {
    CheckInAssembly();
    ASSERT_EQ(Checkout().result, S_OK);
    // The record still holds the hash of the fetched file, so the new 1,000 bytes no longer agree
    // with it. The removed gear is a difference too, but one where nothing would be overwritten.
    WriteRandom(m_out / "shaft-0002.prt", 1000, 5);
    std::filesystem::remove(m_out / "gear-0001.prt");
    const auto before = OutSnapshot();
    const int tickets = Requests(SimCounts(), "getTicketForCheckout");
    const TAVPLMCSACommandResult result = Checkout("warnonfileoverwrite=\"TRUE\"");
    const std::string text = result.responseText.str();
    // The warning is no failure: the command returns S_OK and the answer's result is "request".
    ASSERT_EQ(result.result, S_OK) << text;
    EXPECT_TRUE(Contains(text, "result=\"request\"")) << text;
    EXPECT_TRUE(Contains(text, "<filedetails ")) << text;
    EXPECT_EQ(Attribute(text, "CI-PRT-2", "filename"), "shaft-0002.prt") << text;
    EXPECT_EQ(Attribute(text, "CI-PRT-2", "selected"), "false") << text;
    EXPECT_EQ(Attribute(text, "CI-PRT-2", "workingsetdir"), m_out.string()) << text;
    // Only the changed file is listed; the missing one waits for the answer, like the rest.
    EXPECT_FALSE(Contains(text, "gear-0001.prt")) << text;
    // The question comes before any ticket is asked for, and the missing gear is not restored
    // meanwhile.
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), tickets);
    EXPECT_EQ(OutSnapshot(), before);
    // The check-out must still be open for the integration's reply. Only the absence of this
    // message is checked, not the outcome of the follow-up.
    const TAVPLMCSACommandResult followUp =
        Run("checkoutEx_overridedownload", "<request cname=\"checkoutEx\"/>");
    EXPECT_FALSE(Contains(followUp.responseText.str(), "no check-out in progress"));
}

TEST_F(CheckoutDownloadTest, WithoutWarningsChangedAndMissingFilesAreFetchedAgain) {
    CheckInAssembly();
    ASSERT_EQ(Checkout().result, S_OK);
    WriteRandom(m_out / "shaft-0002.prt", 1000, 5);
    std::filesystem::remove(m_out / "gear-0001.prt");
    const TAVPLMCSACommandResult result = Checkout("warnonfileoverwrite=\"FALSE\"");
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    ExpectFileAndDownload(text, "CI-PRT-2", "shaft-0002.prt", "true");
    ExpectFileAndDownload(text, "CI-PRT-1", "gear-0001.prt", "true");
    // Switching the warning off does not force a full download: the untouched housing is still
    // skipped.
    ExpectFileAndDownload(text, "CI-PRT-3", "housing-0003.prt", "false");
}

TEST_F(CheckoutDownloadTest, DownloadAfterExpandFetchesTheListedObjects) {
    CheckInAssembly();
    // The expand names CI-PRT-1 alone, while the download after it must bring every file of the
    // assembly.
    const TAVPLMCSACommandResult expand =
        Run("checkoutEx_expand", "<request cname=\"checkoutEx\" mode=\"expand\" cse=\"KESTREL\">"
                                 "<cadobjectlist><cadobject cadid=\"CI-PRT-1\"/></cadobjectlist>"
                                 "</request>");
    ASSERT_EQ(expand.result, S_OK) << expand.responseText.str();
    const TAVPLMCSACommandResult result = Run("checkoutEx_download", DownloadRequest());
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    ExpectAssemblyArrived(text);
}

TEST_F(CheckoutDownloadTest, ADownloadRequestNamesItsOwnFolders) {
    CheckInAssembly();
    // A download request names its own folders; only server names are held to the folder.
    std::string request = DownloadRequest();
    const std::string elsewhere = (m_dir / "elsewhere").string();
    std::filesystem::create_directories(elsewhere);
    const std::string needle = "filename=\"gear-0001.prt\"";
    // The folder is added to the gear's entry only, directly after its filename.
    request.replace(request.find(needle), needle.size(), needle + " dirname=\"" + elsewhere + "\"");
    const TAVPLMCSACommandResult result = Run("checkoutEx_download", request);
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(elsewhere) / "gear-0001.prt"));
}

TEST_F(CheckoutDownloadTest, TwoObjectsOfOneFileFailBeforeAnyFileMovesAndTheNextDownloadWorks) {
    CheckInAssembly();
    // The shaft's object names the gear's file: one of the two would overwrite the other.
    std::string request = DownloadRequest();
    const std::string shaft = "filename=\"shaft-0002.prt\"";
    // Without this check a missing text would make replace throw std::out_of_range instead of
    // giving a plain test failure.
    ASSERT_NE(request.find(shaft), std::string::npos);
    request.replace(request.find(shaft), shaft.size(), "filename=\"gear-0001.prt\"");
    // Nothing has been checked out yet in this test, so even the gear, whose own entry is valid,
    // must not appear after the failure.
    const std::map<std::string, std::string> before = OutSnapshot();
    const TAVPLMCSACommandResult failed = Run("checkoutEx_download", request);
    EXPECT_NE(failed.result, S_OK);
    EXPECT_TRUE(Contains(failed.responseText.str(),
                         "two objects would be written to \"" + (m_out / "gear-0001.prt").string()))
        << failed.responseText.str();
    EXPECT_EQ(OutSnapshot(), before);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());

    // The same host gets a freshly built request. Each file must be reported as downloaded, which
    // shows that the refused command left nothing behind that blocks or shortens the next.
    const TAVPLMCSACommandResult result = Run("checkoutEx_download", DownloadRequest());
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    ExpectAssemblyArrived(result.responseText.str());
}

} // namespace
