// The generic download end to end: objects named by cadid, their file facts from the
// server's stream information, and the same conversation as the download mode, answered by
// the generic follow-ups.
#include "CheckoutFixture.h"
#include "core/TAVPLMCSACache.h"
#include "support/TestText.h"

namespace {

// The requests here leave out filename, hashcode and size, which DownloadRequest does send, so a
// correct file on disk shows that the server's facts were used.
class CheckoutGenericTest : public CheckoutFixture {
protected:
    // A "checkoutEx_genericdownload" of the assembly's objects (cadid and phid only, or cadid
    // only) into m_out.
    std::string GenericRequest(const std::string& attributes = "", bool withPhid = true) {
        std::string xml = "<request cname=\"checkoutEx\" mode=\"genericdownload\" cse=\"KESTREL\" "
                          "iid=\"1\" workingdirectory=\"" +
                          m_out.string() + "\" " + attributes + "><cadobjectlist>";
        const nlohmann::json state = SimState();
        for (const CadFile& file : m_files) {
            // Without phid the attribute is sent empty, not left out.
            const std::string phid =
                withPhid ? Object(state, file.cadid).value("phid", std::string()) : "";
            xml += "<cadobject cadid=\"" + file.cadid + "\" phid=\"" + phid + "\" type=\"" +
                   file.type + "\"/>";
        }
        return xml + "</cadobjectlist></request>";
    }
    TAVPLMCSACommandResult Generic(const std::string& attributes = "") {
        return Run("checkoutEx_genericdownload", GenericRequest(attributes));
    }
    // A missing file counts as not original, so a cancelled download can be checked with the same
    // call as a finished one.
    bool IsOriginal(const std::string& filename) const {
        return std::filesystem::exists(m_out / filename) &&
               ReadFile(m_out / filename) == ReadFile(m_cad / filename);
    }
};

TEST_F(CheckoutGenericTest, FetchesTheObjectsWithTheServersFileFacts) {
    CheckInAssembly();
    const TAVPLMCSACommandResult result = Generic();
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    // One request has to serve the whole list. A request per object would raise this count.
    EXPECT_EQ(Requests(SimCounts(), "getStreamAttributes"), 1);
    for (const CadFile& file : m_files) {
        EXPECT_TRUE(IsOriginal(file.filename)) << file.filename;
        EXPECT_EQ(Attribute(text, file.cadid, "download"), "true") << text;
        EXPECT_EQ(Attribute(text, file.cadid, "filename"), file.filename) << text;
        // The local record must hold the MD5 of the original, although the request named no hash.
        EXPECT_TRUE(Contains(ReadFile(OutRecord(file.filename)), Md5(m_cad / file.filename)));
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
}

// The same answer text goes first to the plain command and then to the generic one, so the command
// name alone makes the difference. The first attempt must fail without ending the conversation, or
// the second would find nothing to answer.
TEST_F(CheckoutGenericTest, TheOverwriteWarningIsAnsweredByTheGenericFollowUp) {
    CheckInAssembly();
    ASSERT_EQ(Generic().result, S_OK);
    WriteRandom(m_out / "shaft-0002.prt", 1000, 5);
    std::filesystem::remove(m_out / "gear-0001.prt");
    // File and record are read before the warning, so the comparison at the end covers both the
    // warning and the answer.
    const std::string changed = ReadFile(m_out / "shaft-0002.prt");
    const std::string record = ReadFile(OutRecord("shaft-0002.prt"));
    const TAVPLMCSACommandResult warning = Generic("warnonfileoverwrite=\"TRUE\"");
    ASSERT_EQ(Attribute(warning.responseText.str(), "CI-PRT-2", "selected"), "false")
        << warning.responseText.str();
    const std::string answer =
        "<request cname=\"checkoutEx\" cse=\"KESTREL\" "
        "cancelcheckout=\"false\"><info><filelist><filedetails "
        "cadid=\"CI-PRT-2\" selected=\"false\"/></filelist></info></request>";
    // The plain answer does not fit a generic conversation.
    const TAVPLMCSACommandResult plain = Run("checkoutEx_overridedownload", answer);
    EXPECT_TRUE(FAILED(plain.result));
    EXPECT_TRUE(Contains(plain.responseText.str(), "generic")) << plain.responseText.str();
    const TAVPLMCSACommandResult result = Run("checkoutEx_overridegenericdownload", answer);
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    EXPECT_EQ(ReadFile(m_out / "shaft-0002.prt"), changed);
    EXPECT_EQ(ReadFile(OutRecord("shaft-0002.prt")), record);
    EXPECT_EQ(Attribute(text, "CI-PRT-2", "download"), "false") << text;
    // Gear was missing and not part of the question, so it is fetched even though the answer ticks
    // nothing.
    EXPECT_TRUE(IsOriginal("gear-0001.prt"));
    EXPECT_EQ(Attribute(text, "CI-PRT-1", "download"), "true") << text;
}

// Each round opens a new conversation, as an answer ends it. Both words return S_OK, and only the
// files on disk tell them apart.
TEST_F(CheckoutGenericTest, TheSizeWarningIsAnsweredByTheGenericFollowUp) {
    for (const std::string input : {"OK", "Cancel"}) {
        SCOPED_TRACE(input);
        CheckInAssembly();
        ASSERT_TRUE(Contains(Generic("maxsizelimit=\"1000\"").responseText.str(), "fileSizeCheck"));
        const TAVPLMCSACommandResult result =
            Run("checkoutEx_filesizegenericdownload",
                "<request cname=\"checkoutEx\" cse=\"KESTREL\"><info><action userinput=\"" + input +
                    "\"/></info></request>");
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        for (const CadFile& file : m_files) {
            EXPECT_EQ(IsOriginal(file.filename), input == "OK") << file.filename;
        }
        TearDown();
        SetUp();
    }
}

// Pins the limit down to the byte, once with and once without phid. If an object sent without phid
// were left out of the sum, the second warning would not come or would name a smaller total.
TEST_F(CheckoutGenericTest, TheSizeCheckCountsEveryObjectWithOrWithoutPhid) {
    for (const bool withPhid : {true, false}) {
        SCOPED_TRACE(withPhid ? "cadid and phid" : "cadid only");
        CheckInAssembly();
        // The expected sum comes from the originals in m_cad, independent of what the server
        // reports.
        std::uintmax_t total = 0;
        for (const CadFile& file : m_files) {
            total += std::filesystem::file_size(m_cad / file.filename);
        }
        // Within the limit: no warning, everything fetched.
        const std::string limit = "maxsizelimit=\"" + std::to_string(total) + "\"";
        TAVPLMCSACommandResult result =
            Run("checkoutEx_genericdownload", GenericRequest(limit, withPhid));
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        EXPECT_FALSE(Contains(result.responseText.str(), "fileSizeCheck"));
        // Emptied with its records, so that the second request again has every object to fetch and
        // to count.
        std::filesystem::remove_all(m_out);
        std::filesystem::create_directories(m_out);
        // One byte less: the warning names the total of every object.
        const std::string below = "maxsizelimit=\"" + std::to_string(total - 1) + "\"";
        result = Run("checkoutEx_genericdownload", GenericRequest(below, withPhid));
        const std::string text = result.responseText.str();
        ASSERT_EQ(result.result, S_OK) << text;
        EXPECT_TRUE(Contains(text, "fileSizeCheck")) << text;
        EXPECT_TRUE(Contains(text, "totalfilesize=\"" + std::to_string(total) + "\"")) << text;
        // The warning alone writes nothing into the folder, not even a record.
        EXPECT_TRUE(OutSnapshot().empty());
        result = Run("checkoutEx_filesizegenericdownload",
                     "<request cname=\"checkoutEx\" cse=\"KESTREL\"><info><action "
                     "userinput=\"OK\"/></info></request>");
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        for (const CadFile& file : m_files) {
            EXPECT_TRUE(IsOriginal(file.filename)) << file.filename;
        }
        TearDown();
        SetUp();
    }
}

// The overwrite check is skipped only when downloadfileonly is TRUE and the version is at least
// 1.0. A version that is lower, not a number or absent leaves the check in force, so the changed
// file is protected in those rows.
TEST_F(CheckoutGenericTest, DownloadFileOnlyFromVersionOneSkipsTheOverwriteCheck) {
    struct Row {
        const char* attributes;
        bool fileOnly;
    };
    const Row rows[] = {
        {"version=\"1.0\" downloadfileonly=\"TRUE\"", true},
        {"version=\"2.5\" downloadfileonly=\"TRUE\"", true},
        {"version=\"0.9\" downloadfileonly=\"TRUE\"", false},
        {"version=\"abc\" downloadfileonly=\"TRUE\"", false},
        {"downloadfileonly=\"TRUE\"", false},
        {"version=\"1.0\" downloadfileonly=\"FALSE\"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        CheckInAssembly();
        ASSERT_EQ(Generic().result, S_OK);
        // A changed file is what tells the two outcomes apart: it is either replaced by the
        // original or reported in a warning.
        WriteRandom(m_out / "shaft-0002.prt", 1000, 5);
        const std::string changed = ReadFile(m_out / "shaft-0002.prt");
        // The overwrite warning is requested in every row, so the row's own attributes decide
        // whether it comes.
        const TAVPLMCSACommandResult result =
            Generic(std::string("warnonfileoverwrite=\"TRUE\" ") + row.attributes);
        const std::string text = result.responseText.str();
        ASSERT_EQ(result.result, S_OK) << text;
        if (row.fileOnly) {
            // Every object is fetched again, the changed file too.
            for (const CadFile& file : m_files) {
                EXPECT_TRUE(IsOriginal(file.filename)) << file.filename;
                EXPECT_EQ(Attribute(text, file.cadid, "download"), "true") << text;
            }
        } else {
            EXPECT_EQ(Attribute(text, "CI-PRT-2", "selected"), "false") << text;
            EXPECT_EQ(ReadFile(m_out / "shaft-0002.prt"), changed);
        }
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
        TearDown();
        SetUp();
    }
}

// The cache entries outlive the download only with keepcache "true" and version 2.0 together. Each
// row goes through a size warning first, so that the setting has to carry over from the opening
// request to the answer, which does not repeat it.
TEST_F(CheckoutGenericTest, KeepCacheFromVersionTwoKeepsTheObjectDataButNoAnswerTables) {
    struct Row {
        const char* attributes;
        bool kept;
    };
    const Row rows[] = {
        {"version=\"2.0\" keepcache=\"true\"", true},
        {"version=\"2.0\"", false},
        {"version=\"2.0\" keepcache=\"false\"", false},
        // Below 2.0 the end of the download removes the keys as every other download does.
        {"version=\"1.0\" keepcache=\"true\"", false},
        {"keepcache=\"true\"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        CheckInAssembly();
        ASSERT_TRUE(Contains(
            Generic(std::string("maxsizelimit=\"1000\" ") + row.attributes).responseText.str(),
            "fileSizeCheck"));
        const std::string answer = "<request cname=\"checkoutEx\" cse=\"KESTREL\"><info><action "
                                   "userinput=\"OK\"/></info></request>";
        TAVPLMCSACommandResult result = Run("checkoutEx_filesizegenericdownload", answer);
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        for (const CadFile& file : m_files) {
            EXPECT_TRUE(IsOriginal(file.filename)) << file.filename;
        }
        EXPECT_EQ(TAVPLMCSACache::IsKeyPresentInCache("download_command"), row.kept);
        EXPECT_EQ(TAVPLMCSACache::IsKeyPresentInCache("cadid_filesize_map"), row.kept);
        // These keys must be gone in every row, also where the object data is kept. Left behind,
        // they could influence a later conversation.
        for (const char* key : {"checkoutDataTable", "userSkippedCadidList", "overwriteDataTable",
                                "fileNotPresentTable", "FCS_CHECKOUT_ERROR", "localFileStamps"}) {
            EXPECT_FALSE(TAVPLMCSACache::IsKeyPresentInCache(key)) << key;
        }
        // The answer was given: a repeated one finds nothing to answer.
        result = Run("checkoutEx_filesizegenericdownload", answer);
        EXPECT_TRUE(FAILED(result.result));
        EXPECT_TRUE(Contains(result.responseText.str(),
                             row.kept ? "no size warning is waiting for an answer"
                                      : "no check-out in progress"))
            << result.responseText.str();
        // The next conversation starts without what this one kept.
        ASSERT_EQ(Generic().result, S_OK);
        EXPECT_FALSE(TAVPLMCSACache::IsKeyPresentInCache("download_command"));
        TearDown();
        SetUp();
    }
}

// One check-in serves all four faults, because a failed attempt leaves neither files nor records
// behind.
TEST_F(CheckoutGenericTest, AFailedStreamRequestFailsAndFetchesNothing) {
    CheckInAssembly();
    for (const char* kind : {"http500", "drop", "malformed", "jobfail"}) {
        SCOPED_TRACE(kind);
        // Removes the fault of the previous round, so that each failure comes from its own kind.
        ClearFaults();
        AddFault("getStreamAttributes", kind, -1);
        const TAVPLMCSACommandResult result = Generic();
        EXPECT_TRUE(FAILED(result.result)) << result.responseText.str();
        EXPECT_TRUE(Contains(result.responseText.str(), "stream information"))
            << result.responseText.str();
        EXPECT_TRUE(OutSnapshot().empty());
    }
    // The file facts are needed before tickets can be requested, so none of the four attempts may
    // get that far.
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), 0);
    ClearFaults();
    // With the faults cleared, the same request succeeds without a new check-in, so the failures
    // left nothing that blocks a later download.
    ASSERT_EQ(Generic().result, S_OK);
    EXPECT_TRUE(IsOriginal("gear-0001.prt"));
}

} // namespace
