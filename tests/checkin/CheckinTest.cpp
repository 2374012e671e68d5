// Check-in of a small assembly against the simulator: tickets, upload, metadata, commit and
// the local repository data, then a re-check-in after one part changed.
#include "CheckinFixture.h"
#include "support/TestText.h"

namespace {

class CheckinTest : public CheckinFixture {};

std::string RecordValue(const std::string& record, const std::string& key) {
    const std::string line = "\n" + key + "=";
    const auto at = record.find(line);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + line.size();
    return record.substr(start, record.find('\n', start) - start);
}

TEST_F(CheckinTest, TheSmallAssemblyIsCheckedInWithItsRecordsAndFullProgress) {
    StartAndLogin();
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    ASSERT_EQ(result.result, S_OK) << result.problem.str() << result.responseText.str();
    const std::string text = result.responseText.str();

    // The integration receives the commit answer, which lists every object.
    EXPECT_TRUE(Contains(text, "state=\"StateSuccessful\"")) << text;
    EXPECT_TRUE(Contains(text, "<cadobjectlist>")) << text;
    const nlohmann::json state = SimState();
    for (const CadFile& file : m_files) {
        const nlohmann::json object = Object(state, file.cadid);
        ASSERT_FALSE(object.is_null()) << file.cadid;
        EXPECT_EQ(object["version"], 1) << file.cadid;
        EXPECT_EQ(object["md5"], Md5(m_cad / file.filename)) << file.cadid;
        EXPECT_EQ(object["size"], std::filesystem::file_size(m_cad / file.filename));
        EXPECT_EQ(object["type"], file.type);
        EXPECT_TRUE(Contains(text, "cadid=\"" + file.cadid + "\"")) << file.cadid;
        EXPECT_TRUE(Contains(text, "phid=\"" + object["phid"].get<std::string>() + "\""));

        // The record beside the file names the platform object and the file's hash code.
        const std::string record = ReadFile(Record(file.filename));
        ASSERT_FALSE(record.empty()) << Record(file.filename);
        EXPECT_EQ(record.rfind("plmcsa-lrd 1\n", 0), 0u) << record;
        EXPECT_EQ(RecordValue(record, "cadid"), file.cadid);
        EXPECT_EQ(RecordValue(record, "phid"), object["phid"].get<std::string>());
        EXPECT_EQ(RecordValue(record, "hashcode"), Md5(m_cad / file.filename));
        EXPECT_EQ(RecordValue(record, "filename"), file.filename);
    }
    // One ticket exchange, one upload, one metadata job and one commit.
    EXPECT_EQ(Requests(state, "getMultipleTicketsForCheckin"), 1);
    EXPECT_EQ(Endpoint(state, "fcs-upload"), 1);
    EXPECT_EQ(Requests(state, "handleXCheckinExCommand"), 1);
    EXPECT_EQ(Requests(state, "handleCheckinExCommitCommand"), 1);
    EXPECT_TRUE(state["pending"].empty()) << state["pending"].dump();
    EXPECT_TRUE(state["uploads"].empty()) << state["uploads"].dump();

    // The progress reads: all bytes of all files, 100 percent, all files.
    std::uintmax_t total = 0;
    for (const CadFile& file : m_files) {
        total += std::filesystem::file_size(m_cad / file.filename);
    }
    const std::string t = std::to_string(total);
    EXPECT_EQ(m_host->Driver().GetFCSSharedMemory()->Read(),
              t + "|" + t + "|100|" + std::to_string(m_files.size()) + "|" + t + "|" + t);
}

TEST_F(CheckinTest, TheCheckedInFilesAreRecognisedAsUnchangedAndAChangedPartGetsVersionTwo) {
    StartAndLogin();
    ASSERT_EQ(Checkin(AssemblyRequest()).result, S_OK);
    const nlohmann::json first = SimState();
    std::map<std::string, std::string> records;
    for (const CadFile& file : m_files) {
        records[file.cadid] = ReadFile(Record(file.filename));
    }

    WriteRandom(m_cad / "shaft-0002.prt", 90 * 1024, 4242);
    const TAVPLMCSACommandResult again = Checkin(AssemblyRequest());
    ASSERT_EQ(again.result, S_OK) << again.responseText.str();
    const nlohmann::json state = SimState();
    for (const CadFile& file : m_files) {
        const nlohmann::json object = Object(state, file.cadid);
        ASSERT_FALSE(object.is_null());
        // The same objects: the records gave the platform identifiers back.
        EXPECT_EQ(object["phid"], Object(first, file.cadid)["phid"]) << file.cadid;
        EXPECT_EQ(object["md5"], Md5(m_cad / file.filename)) << file.cadid;
        const std::string record = ReadFile(Record(file.filename));
        EXPECT_EQ(RecordValue(record, "phid"), object["phid"].get<std::string>());
        EXPECT_EQ(RecordValue(record, "hashcode"), Md5(m_cad / file.filename)) << file.cadid;
    }
    EXPECT_EQ(Object(state, "CI-PRT-2")["version"], 2);
    EXPECT_EQ(Object(state, "CI-PRT-2")["size"], 90 * 1024);
    EXPECT_NE(ReadFile(Record("shaft-0002.prt")), records["CI-PRT-2"]);
    EXPECT_TRUE(Contains(again.responseText.str(), "cadid=\"CI-PRT-2\""));
    // Every object of the transaction gets a new version on the platform, the unchanged ones
    // too; their content and hash code stay what they were.
    for (const CadFile& file : m_files) {
        EXPECT_EQ(Object(state, file.cadid)["version"], 2) << file.cadid;
        if (file.cadid != "CI-PRT-2") {
            EXPECT_EQ(Object(state, file.cadid)["md5"], Object(first, file.cadid)["md5"]);
            EXPECT_EQ(RecordValue(ReadFile(Record(file.filename)), "hashcode"),
                      RecordValue(records[file.cadid], "hashcode"));
        }
    }
}

TEST_F(CheckinTest, TheDemoSampleRequestChecksTheDemoAssemblyIn) {
    StartAndLogin();
    std::string xml =
        ReadFile(std::filesystem::path(PLMCSA_EXAMPLES_DIR) / "requests" / "checkinEx.xml");
    const std::filesystem::path folder = m_dir / "demo";
    std::filesystem::copy(std::filesystem::path(PLMCSA_EXAMPLES_DIR) / "demo-assembly", folder);
    for (auto at = xml.find("@DIR@"); at != std::string::npos; at = xml.find("@DIR@")) {
        xml.replace(at, 5, folder.string());
    }
    const TAVPLMCSACommandResult result = Checkin(xml);
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    const nlohmann::json state = SimState();
    const nlohmann::json shaft = Object(state, "SHAFT-001");
    ASSERT_FALSE(shaft.is_null());
    EXPECT_EQ(shaft["md5"], Md5(folder / "shaft-001.prt"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".VANTIRO" / "shaft-001.prt.lrd"));
}

TEST_F(CheckinTest, AnAsynchronousCheckinAnswersAtOnceAndKeepsTheFinalAnswerForLater) {
    StartAndLogin();
    std::string xml = AssemblyRequest();
    const std::string root = "<request cname=\"checkinEx\"";
    xml.replace(xml.find(root), root.size(), root + " asynchronous=\"true\"");
    const TAVPLMCSACommandResult result = Checkin(xml);
    ASSERT_EQ(result.result, S_OK) << result.problem.str();
    // The integration holds the acknowledgement, as text and as Response.xml ...
    EXPECT_TRUE(Contains(result.responseText.str(), "<asynchronous accepted=\"true\"/>"))
        << result.responseText.str();
    EXPECT_EQ(ReadFile(result.responsePath.str()), result.responseText.str());
    // ... and the final answer, the commit's, waits in the client context.
    const std::string final = m_host->Context()->GetFinalAsynchronousResponse().str();
    EXPECT_TRUE(Contains(final, "<cadobjectlist>")) << final;
    EXPECT_TRUE(Contains(final, "StateSuccessful")) << final;
    // The work was done once: one metadata creation, every object at version 1.
    const nlohmann::json state = SimState();
    EXPECT_EQ(Requests(state, "handleXCheckinExCommand"), 1);
    for (const CadFile& file : m_files) {
        EXPECT_EQ(Object(state, file.cadid)["version"], 1) << file.cadid;
    }
}

} // namespace
