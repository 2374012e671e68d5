// A check-in whose commit answer does not come back asks again before it answers: it reports
// what the platform did (and writes the records when the commit happened), or says that the
// outcome is not known. An asynchronous check-in that fails keeps its failure as the final
// answer.
#include "CheckinFixture.h"
#include "support/TestText.h"

namespace {

struct LostAnswer {
    const char* name;
    // The faults on the commit, as /sim/faults takes them.
    const char* faults;
    // Extra connector settings.
    std::vector<std::string> settings;
};

void PrintTo(const LostAnswer& lost, std::ostream* out) {
    *out << lost.name;
}

class CheckinLostAnswerTest : public CheckinFixture,
                              public ::testing::WithParamInterface<LostAnswer> {
protected:
    // Checks the assembly in once and changes one part.
    void Prepare(const std::vector<std::string>& settings = {}) {
        StartAndLogin(settings);
        const TAVPLMCSACommandResult first = Checkin(AssemblyRequest());
        ASSERT_EQ(first.result, S_OK) << first.responseText.str();
        WriteRandom(m_cad / "shaft-0002.prt", 80 * 1024, 777);
        m_before = Snapshot();
        m_versions = Versions();
        m_commits = Requests(SimCounts(), kCommit);
    }

    // The platform made exactly one new version of every object, and each record holds the
    // hash of its file as it is now.
    void ExpectCommittedOnceAndRecorded(int newVersions) {
        const std::map<std::string, int> now = Versions();
        for (const CadFile& file : m_files) {
            EXPECT_EQ(now.at(file.cadid), m_versions[file.cadid] + newVersions) << file.cadid;
            EXPECT_TRUE(Contains(ReadFile(Record(file.filename)), Md5(m_cad / file.filename)))
                << file.filename;
        }
    }

    static constexpr const char* kCommit = "handleCheckinExCommitCommand";
    std::map<std::string, std::string> m_before;
    std::map<std::string, int> m_versions;
    int m_commits = 0;
};

// The commit happened; only its answer was lost. The connector finds that out.
TEST_P(CheckinLostAnswerTest, TheConnectorAsksAgainAndReportsTheCommit) {
    Prepare(GetParam().settings);
    SimPost("/sim/faults", GetParam().faults);
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text;
    EXPECT_TRUE(Contains(text, "StateSuccessful")) << text;
    EXPECT_TRUE(Contains(text, "<cadobjectlist>")) << text;
    // Asked again once; the platform did not make a second set of versions.
    EXPECT_EQ(Requests(SimCounts(), kCommit), m_commits + 2);
    ExpectCommittedOnceAndRecorded(1);
    // The next check-in of the same files works.
    ClearFaults();
    ASSERT_EQ(Checkin(AssemblyRequest()).result, S_OK);
    ExpectCommittedOnceAndRecorded(2);
}

INSTANTIATE_TEST_SUITE_P(
    LostCommitAnswers, CheckinLostAnswerTest,
    ::testing::Values(
        LostAnswer{"Dropped", R"({"target":"handleCheckinExCommitCommand","kind":"drop"})", {}},
        LostAnswer{"DelayedPastTheTimeout",
                   R"({"target":"handleCheckinExCommitCommand","kind":"delay","delay_ms":4500})",
                   {}},
        LostAnswer{"JobPastItsDeadline",
                   R"({"target":"handleCheckinExCommitCommand","kind":"job","polls":1000})",
                   {"--job-timeout", "1"}}),
    [](const ::testing::TestParamInfo<LostAnswer>& info) { return std::string(info.param.name); });

using CheckinOutcomeTest = CheckinLostAnswerTest;

TEST_F(CheckinOutcomeTest, ACommitWhoseOutcomeCannotBeFoundOutSaysSo) {
    Prepare();
    // The commit happens but its answer is cut; asking again is refused.
    SimPost("/sim/faults", R"([{"target":"handleCheckinExCommitCommand","kind":"drop"},
                              {"target":"handleCheckinExCommitCommand","kind":"http500"}])");
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    const std::string text = result.responseText.str();
    EXPECT_TRUE(FAILED(result.result)) << text;
    EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
    EXPECT_TRUE(Contains(text, "committing")) << text;
    EXPECT_TRUE(Contains(text, "whether the platform committed the new versions is not known"))
        << text;
    EXPECT_FALSE(Contains(text, "nothing")) << text;
    // The records stay as they were: nothing claims a state the connector does not know.
    EXPECT_EQ(Snapshot(), m_before);
    // The next check-in works.
    ClearFaults();
    ASSERT_EQ(Checkin(AssemblyRequest()).result, S_OK);
    ExpectCommittedOnceAndRecorded(2);
}

TEST_F(CheckinOutcomeTest, AFailedAsynchronousCheckinKeepsItsFailureAsTheFinalAnswer) {
    Prepare();
    SimPost("/sim/faults", R"({"target":"handleCheckinExCommitCommand","kind":"http500"})");
    std::string xml = AssemblyRequest();
    const std::string root = "<request cname=\"checkinEx\"";
    xml.replace(xml.find(root), root.size(), root + " asynchronous=\"true\"");
    const TAVPLMCSACommandResult result = Checkin(xml);
    // The integration holds the acknowledgement ...
    EXPECT_TRUE(Contains(result.responseText.str(), "<asynchronous accepted=\"true\"/>"))
        << result.responseText.str();
    EXPECT_EQ(ReadFile(result.responsePath.str()), result.responseText.str());
    // ... and the final answer it asks for later is the failure, with its cause.
    const std::string final = m_host->Context()->GetFinalAsynchronousResponse().str();
    EXPECT_TRUE(Contains(final, "result=\"failure\"")) << final;
    EXPECT_TRUE(Contains(final, "StateFailed")) << final;
    EXPECT_TRUE(Contains(final, "committing")) << final;
    EXPECT_FALSE(Contains(final, "StateSuccessful")) << final;
    EXPECT_EQ(Versions(), m_versions);
    EXPECT_EQ(Snapshot(), m_before);
    ClearFaults();
    ASSERT_EQ(Checkin(AssemblyRequest()).result, S_OK);
    ExpectCommittedOnceAndRecorded(1);
}

} // namespace
