// Where the check-in reads files and writes records: a file name that would leave the object's
// folder, or a record location that cannot be written, fails before anything is sent; the
// records hold the hash the connector verified, whatever the commit answer says, and are
// created with the user's umask.
#include "CheckinFixture.h"
#include "support/TestText.h"

#include <sys/stat.h>

namespace {

class CheckinLocationTest : public CheckinFixture {
protected:
    void Prepare() {
        StartAndLogin();
        m_before = Snapshot();
        m_state = SimState();
    }

    // Failed with a failure response naming the object; no server command, no upload, no
    // platform object and no file or record changed.
    void ExpectRefusedAndUntouched(const TAVPLMCSACommandResult& result, const std::string& cadid) {
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << text;
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        EXPECT_TRUE(Contains(text, cadid)) << text;
        const nlohmann::json state = SimState();
        for (const char* command : {"getMultipleTicketsForCheckin", "handleXCheckinExCommand",
                                    "handleCheckinExCommitCommand"}) {
            EXPECT_EQ(Requests(state, command), Requests(m_state, command)) << command;
        }
        EXPECT_EQ(Endpoint(state, "fcs-upload"), Endpoint(m_state, "fcs-upload"));
        EXPECT_EQ(state["objects"], m_state["objects"]);
        EXPECT_EQ(state["versions"], m_state["versions"]);
        EXPECT_EQ(state["uploads"], m_state["uploads"]);
        EXPECT_EQ(Snapshot(), m_before);
    }

    void ExpectNextCheckinWorks() {
        const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        const nlohmann::json state = SimState();
        for (const CadFile& file : m_files) {
            EXPECT_EQ(Object(state, file.cadid)["md5"], Md5(m_cad / file.filename));
            EXPECT_TRUE(Contains(ReadFile(Record(file.filename)), Md5(m_cad / file.filename)));
        }
    }

    std::map<std::string, std::string> m_before;
    nlohmann::json m_state;
};

// A "filename" that holds ".." or a separator names a file outside the object's folder: the
// file is there (it would be read and uploaded), and the check-in still refuses it.
TEST_F(CheckinLocationTest, AFileNameThatLeavesTheFolderFailsBeforeAnythingIsSent) {
    const std::filesystem::path outside = m_cad.parent_path() / "outside-0009.prt";
    WriteRandom(outside, 4096, 9);
    std::filesystem::create_directories(m_cad / "sub");
    WriteRandom(m_cad / "sub" / "inner-0009.prt", 4096, 10);
    Prepare();
    m_before = Snapshot();
    for (const std::string name :
         {"../outside-0009.prt", "..\\outside-0009.prt", "sub/inner-0009.prt",
          "sub\\inner-0009.prt", "..", "CI-dev:stream"}) {
        SCOPED_TRACE(name);
        std::vector<CadFile> files = m_files;
        files.push_back({"CI-PRT-BAD", "Part", name});
        ExpectRefusedAndUntouched(Checkin(Request(files)), "CI-PRT-BAD");
    }
    EXPECT_TRUE(std::filesystem::exists(outside));
    std::filesystem::remove(outside);
    std::filesystem::remove_all(m_cad / "sub");
    ExpectNextCheckinWorks();
}

// A stored name ("qvfilename") is checked the same way; the file it names is there.
TEST_F(CheckinLocationTest, AStoredNameThatLeavesTheFolderFailsBeforeAnythingIsSent) {
    WriteRandom(m_cad.parent_path() / "bolt.prt", 4096, 11);
    Prepare();
    std::vector<CadFile> files = m_files;
    const std::string xml =
        Request(files, "<cadobject cadid=\"CI-PRT-QV\" selected=\"true\" type=\"Part\" "
                       "bustype=\"Part\" filename=\"bolt-0001.prt\" qvfilename=\"../bolt.prt\" "
                       "dirname=\"" +
                           m_cad.string() + "\" cadorigin=\"KESTREL\" hashcode=\"\"/>");
    ExpectRefusedAndUntouched(Checkin(xml), "CI-PRT-QV");
    ExpectNextCheckinWorks();
}

// With ".VANTIRO" a link, no record can be written where it belongs: the check-in fails
// before the platform commits anything (it used to commit and then answer that the records
// could not be written), and writes nothing through the link.
TEST_F(CheckinLocationTest, ARecordFolderThatIsALinkFailsBeforeAnythingIsSent) {
    const std::filesystem::path elsewhere = m_cad.parent_path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, m_cad / ".VANTIRO");
    Prepare();
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    ExpectRefusedAndUntouched(result, "cannot be written");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    std::filesystem::remove(m_cad / ".VANTIRO");
    std::filesystem::remove_all(elsewhere);
    ExpectNextCheckinWorks();
}

// The record holds the hash computed before the upload and confirmed by the receipt: a commit
// answer with another hash (zeros, or not hex at all) neither replaces it nor fails the
// check-in after the commit.
TEST_F(CheckinLocationTest, TheRecordKeepsTheVerifiedHashWhateverTheCommitAnswerSays) {
    Prepare();
    for (const std::string answer : {"00000000000000000000000000000000", "not-a-hash!"}) {
        SCOPED_TRACE(answer);
        SimPost("/sim/config", nlohmann::json{{"commit_hashcode", answer}}.dump());
        WriteRandom(m_cad / m_files[0].filename, 5000, answer.size());
        const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        for (const CadFile& file : m_files) {
            const std::string record = ReadFile(Record(file.filename));
            EXPECT_TRUE(Contains(record, Md5(m_cad / file.filename))) << record;
            EXPECT_FALSE(Contains(record, answer)) << record;
        }
    }
}

// Records are created as the user's other files are: 0666 less the umask.
TEST_F(CheckinLocationTest, RecordsHonourTheUmask) {
    Prepare();
    const mode_t previous = ::umask(027);
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    ::umask(previous);
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    for (const CadFile& file : m_files) {
        struct stat info {};
        ASSERT_EQ(::stat(Record(file.filename).c_str(), &info), 0) << file.filename;
        EXPECT_EQ(info.st_mode & 0777, 0640u) << file.filename;
    }
}

} // namespace
