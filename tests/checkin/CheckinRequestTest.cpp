// Requests the check-in refuses before anything is sent, and the edge cases of the flow: no
// tickets, a metadata job that the server fails (a locked object), and the DO service answer.
#include "CheckinFixture.h"

#include "core/TAVPLMCSAClientUtils.h"
#include "support/TestText.h"

#include <fstream>

namespace {

class CheckinRequestTest : public CheckinFixture {
protected:
    // Nothing of a check-in reached the platform and no record was written.
    void ExpectNothingSent() {
        // The counts are totals compared with 0, not differences, so this holds only in a test
        // that has sent no earlier check-in.
        const nlohmann::json state = SimState();
        EXPECT_EQ(Requests(state, "getMultipleTicketsForCheckin"), 0);
        EXPECT_EQ(Requests(state, "handleXCheckinExCommand"), 0);
        EXPECT_EQ(Requests(state, "handleCheckinExCommitCommand"), 0);
        EXPECT_EQ(Endpoint(state, "fcs-upload"), 0);
        // Checks for the folder itself, so even an empty ".VANTIRO" left behind by a refused
        // request fails the test.
        EXPECT_FALSE(std::filesystem::exists(m_cad / ".VANTIRO"));
    }
    void ExpectRefused(const TAVPLMCSACommandResult& result, const std::string& cause) {
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << text;
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        EXPECT_TRUE(Contains(text, cause)) << text;
        ExpectNothingSent();
    }
};

TEST_F(CheckinRequestTest, AMissingFileIsNamedBeforeAnythingIsSent) {
    StartAndLogin();
    std::vector<CadFile> files = m_files;
    // The other five files exist on disk, which leaves this entry as the only reason to refuse,
    // and the answer has to name it.
    files.push_back({"CI-PRT-9", "Part", "missing-0009.prt"});
    ExpectRefused(Checkin(Request(files)), "missing-0009.prt");
}

TEST_F(CheckinRequestTest, AMalformedRequestIsRefused) {
    StartAndLogin();
    std::string xml = AssemblyRequest();
    // The second half holds the closing tags, so cutting it off always leaves XML that is not well
    // formed.
    xml.resize(xml.size() / 2);
    ExpectRefused(Checkin(xml), "");
}

TEST_F(CheckinRequestTest, ACadidGivenTwiceIsRefused) {
    StartAndLogin();
    std::vector<CadFile> files = m_files;
    // The gear and the shaft now both claim CI-PRT-1 while their file names still differ, so the
    // refusal has to come from the repeated cadid and not from a repeated file.
    files[2].cadid = files[1].cadid;
    ExpectRefused(Checkin(Request(files)), files[1].cadid);
}

TEST_F(CheckinRequestTest, AnEmptyCadidIsRefused) {
    StartAndLogin();
    std::vector<CadFile> files = m_files;
    // With no cadid to quote, the answer is expected to name the attribute instead.
    files[3].cadid.clear();
    ExpectRefused(Checkin(Request(files)), "cadid");
}

// The ticket exchange goes out with an empty input and hands out no ticket: nothing is
// uploaded, the metadata and the commit still go out.
TEST_F(CheckinRequestTest, NothingSelectedGetsNoTicketUploadsNothingAndStillCommits) {
    StartAndLogin();
    std::string xml = AssemblyRequest();
    // Each round searches from the start again and ends once no match is left, which works because
    // the replacement does not contain the searched text. The 15 is the length of selected="true"
    // with its quotes (8 + 1 + 6) and has to change along with that text.
    for (auto at = xml.find("selected=\"true\""); at != std::string::npos;
         at = xml.find("selected=\"true\"")) {
        xml.replace(at, 15, "selected=\"false\"");
    }
    const TAVPLMCSACommandResult result = Checkin(xml);
    const std::string text = result.responseText.str();
    EXPECT_EQ(result.result, S_OK) << text;
    EXPECT_TRUE(Contains(text, "result=\"success\"")) << text;
    const nlohmann::json state = SimState();
    EXPECT_EQ(Requests(state, "getMultipleTicketsForCheckin"), 1);
    EXPECT_TRUE(state["ticket_files"].empty()) << state["ticket_files"].dump();
    EXPECT_EQ(Endpoint(state, "fcs-upload"), 0);
    EXPECT_EQ(Requests(state, "handleXCheckinExCommand"), 1);
    EXPECT_EQ(Requests(state, "handleCheckinExCommitCommand"), 1);
    EXPECT_TRUE(state["uploads"].empty());
    // The platform made objects without files (the metadata takes every listed object); an
    // object that is not selected gets no record.
    for (const CadFile& file : m_files) {
        const nlohmann::json object = Object(state, file.cadid);
        // Stops the test before the next line reads "md5", since a constant null object cannot be
        // indexed by key.
        ASSERT_FALSE(object.is_null()) << file.cadid;
        EXPECT_NE(object["md5"], Md5(m_cad / file.filename)) << file.cadid;
        EXPECT_FALSE(std::filesystem::exists(Record(file.filename))) << file.cadid;
    }
}

// No ticket and no upload; the commit of nothing is the server's to refuse, and its cause
// reaches the integration.
TEST_F(CheckinRequestTest, AnEmptyObjectListGetsNoTicketUploadsNothingAndFailsWithTheCause) {
    StartAndLogin();
    // An empty list is still well-formed XML, so unlike the truncated request it passes through
    // the whole flow.
    const TAVPLMCSACommandResult result = Checkin(Request({}));
    const std::string text = result.responseText.str();
    EXPECT_TRUE(FAILED(result.result)) << text;
    EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
    EXPECT_TRUE(Contains(text, "has no object metadata to commit")) << text;
    const nlohmann::json state = SimState();
    EXPECT_EQ(Requests(state, "getMultipleTicketsForCheckin"), 1);
    EXPECT_TRUE(state["ticket_files"].empty()) << state["ticket_files"].dump();
    EXPECT_EQ(Endpoint(state, "fcs-upload"), 0);
    EXPECT_EQ(Requests(state, "handleXCheckinExCommand"), 1);
    // One ticket request, one metadata command and one commit together show that the failure came
    // at the last step and not from an earlier refusal.
    EXPECT_EQ(Requests(state, "handleCheckinExCommitCommand"), 1);
    EXPECT_TRUE(state["uploads"].empty());
    EXPECT_FALSE(std::filesystem::exists(m_cad / ".VANTIRO"));
}

// The demo data holds objects that the user "multi" has locked.
class CheckinDemoObjectTest : public CheckinRequestTest {
protected:
    // The lock test depends on this seed: it searches the state for an object with lockedby
    // "multi" and stops at its assertion if there is none.
    std::string SimSeed() const override { return "demo"; }
};

TEST_F(CheckinDemoObjectTest, AnObjectLockedByAnotherUserGivesTheServersFailureAndNoCommit) {
    StartAndLogin();
    // Stays null unless the loop finds a match, which is what the assertion after the loop tests.
    nlohmann::json locked;
    const nlohmann::json before = SimState();
    for (const auto& object : before["objects"]) {
        if (object.value("lockedby", "") == "multi") {
            locked = object;
            break;
        }
    }
    ASSERT_FALSE(locked.is_null());
    const std::string filename = locked["filename"].get<std::string>();
    // SetUp writes only the files of m_files, so the locked object needs a file of its own here;
    // otherwise the request could fail for a missing file before reaching the lock.
    WriteRandom(m_cad / filename, 50 * 1024, 5);
    // A version that is not a number counts as 0, and the comparison at the end applies the same
    // rule, so an object without a version compares equal before and after.
    const int version = locked["version"].is_number() ? locked["version"].get<int>() : 0;
    const TAVPLMCSACommandResult result = Checkin(Request(
        {{locked["cadid"].get<std::string>(), locked["type"].get<std::string>(), filename}}));
    const std::string text = result.responseText.str();
    // The command itself succeeds although the answer reports a failure: here the server's refusal
    // is carried in the response text, so a caller that looks only at the result code would miss
    // it.
    EXPECT_TRUE(SUCCEEDED(result.result)) << std::hex << result.result << " " << text;
    EXPECT_TRUE(Contains(text, "OBJECT_LOCKED")) << text;
    EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
    const nlohmann::json state = SimState();
    // Only the commit is required to be absent; the test makes no statement about tickets or
    // uploads that came before the metadata failed.
    EXPECT_EQ(Requests(state, "handleCheckinExCommitCommand"), 0);
    const nlohmann::json after = Object(state, locked["cadid"].get<std::string>());
    EXPECT_EQ(after["md5"], locked["md5"]);
    EXPECT_EQ(after["version"].is_number() ? after["version"].get<int>() : 0, version);
    EXPECT_FALSE(std::filesystem::exists(Record(filename)));
}

TEST_F(CheckinRequestTest, WithTheDOServiceRunningTheIntegrationGetsTheDOAnswer) {
    const std::string portFile = TAVPLMCSAClientUtils::GetDOServicePortFilePath().str();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It makes sure the path lies in the test's own folder before the next line overwrites that
    // file.
    ASSERT_EQ(portFile.rfind((m_dir / "run").string(), 0), 0u) << portFile;
    std::ofstream(portFile) << "47011\n";
    StartAndLogin();
    // The DO answer needs both the port file and this setting; the last test writes the same port
    // file without the setting and gets the ordinary commit answer.
    SimPost("/sim/config", R"({"commit_do_jobs":true})");
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    EXPECT_TRUE(Contains(text, "cname=\"operationinfo\"")) << text;
    EXPECT_TRUE(Contains(text, "result=\"success\"")) << text;
    EXPECT_TRUE(Contains(text, "\"cname\":\"checkinex\"")) << text;
    // The response file has to carry the DO answer too, not just the text returned in memory.
    EXPECT_TRUE(Contains(ReadFile(result.responsePath.str()), "operationinfo"));
    // The check-in itself went through.
    const nlohmann::json state = SimState();
    for (const CadFile& file : m_files) {
        // Version 1 means that this check-in created each object and committed it exactly once.
        EXPECT_EQ(Object(state, file.cadid)["version"], 1) << file.cadid;
        EXPECT_TRUE(std::filesystem::exists(Record(file.filename))) << file.filename;
    }
}

TEST_F(CheckinRequestTest, WithoutDOJobsTheDOServiceDoesNotReplaceTheCommitAnswer) {
    std::ofstream(TAVPLMCSAClientUtils::GetDOServicePortFilePath().str()) << "47011\n";
    StartAndLogin();
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    ASSERT_EQ(result.result, S_OK);
    EXPECT_FALSE(Contains(result.responseText.str(), "operationinfo"));
    // Complements the check above, which an empty answer would also pass: the commit's own object
    // list has to be there.
    EXPECT_TRUE(Contains(result.responseText.str(), "<cadobjectlist>"));
}

} // namespace
