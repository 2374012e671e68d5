// A check-in that fails on the way (upload, metadata job, commit, tickets, a file changed
// during the check-in, cancellation) commits nothing, leaves the records and the CAD files as
// they were, and the next check-in of the same files works.
#include "CheckinFixture.h"

#include "framework/TAVPLMCSACmdHdlr.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "support/TestText.h"

#include <chrono>
#include <thread>

namespace {

class CheckinFaultTest : public CheckinFixture {
protected:
    // The server commands and endpoints of a check-in, counted by the simulator.
    struct Counts {
        int tickets = 0;
        int uploads = 0;
        int metadata = 0;
        int commits = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    static Counts CountsOf(const nlohmann::json& state) {
        return {Requests(state, "getMultipleTicketsForCheckin"), Endpoint(state, "fcs-upload"),
                Requests(state, "handleXCheckinExCommand"),
                Requests(state, "handleCheckinExCommitCommand")};
    }

    // Checks the assembly in once and changes one part: what a failed check-in must keep.
    void Prepare(const std::vector<std::string>& extra = {}) {
        StartAndLogin(extra);
        const TAVPLMCSACommandResult first = Checkin(AssemblyRequest());
        ASSERT_EQ(first.result, S_OK) << first.responseText.str();
        WriteRandom(m_cad / "shaft-0002.prt", 80 * 1024, 777);
        m_before = Snapshot();
        m_versions = Versions();
        m_state = SimState();
    }

    // A failure response naming the cause, and nothing committed or written.
    void ExpectFailedAndUntouched(const TAVPLMCSACommandResult& result, const std::string& cause) {
        const std::string text = result.responseText.str();
        RecordProperty("response", text);
        EXPECT_TRUE(FAILED(result.result)) << std::hex << result.result << " " << text;
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        EXPECT_TRUE(Contains(text, "Checkin object creation failed")) << text;
        EXPECT_TRUE(Contains(text, cause)) << text;
        ExpectUntouched();
    }

    // No new version on the platform; the CAD files and the records byte for byte as they
    // were, and no file (a temporary one) added.
    void ExpectUntouched() {
        EXPECT_EQ(Versions(), m_versions);
        EXPECT_EQ(Differences(m_before, Snapshot()), "");
    }

    // Every object has one version more than before, with the local file's bytes, and its
    // record names that file.
    void ExpectCheckedIn(const TAVPLMCSACommandResult& result) {
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        const nlohmann::json state = SimState();
        for (const CadFile& file : m_files) {
            EXPECT_EQ(Object(state, file.cadid)["version"], m_versions[file.cadid] + 1)
                << file.cadid;
            EXPECT_EQ(Object(state, file.cadid)["md5"], Md5(m_cad / file.filename)) << file.cadid;
            EXPECT_TRUE(Contains(ReadFile(Record(file.filename)), Md5(m_cad / file.filename)));
        }
    }

    // The same files check in once the fault is gone: the changed part gets version 2.
    void ExpectNextCheckinWorks() {
        ClearFaults();
        ExpectCheckedIn(Checkin(AssemblyRequest()));
    }

    std::map<std::string, std::string> m_before;
    std::map<std::string, int> m_versions;
    nlohmann::json m_state;
};

TEST_F(CheckinFaultTest, AFileChangedBetweenHashingAndUploadCommitsNothing) {
    Prepare();
    // The ticket exchange comes after the hash codes and before the upload: change a part
    // while the server holds it.
    SimPost("/sim/faults",
            R"({"target":"getMultipleTicketsForCheckin","kind":"delay","delay_ms":600})");
    TAVPLMCSACommandResult result;
    std::thread checkin([&] { result = Checkin(AssemblyRequest()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    WriteRandom(m_cad / "gear-0001.prt", std::filesystem::file_size(m_cad / "gear-0001.prt"), 99);
    const auto changed = ReadFile(m_cad / "gear-0001.prt");
    checkin.join();
    m_before["gear-0001.prt"] = changed;
    ExpectFailedAndUntouched(result, "Checkin failed. Error occured during file upload");
    ExpectNextCheckinWorks();
}

TEST_F(CheckinFaultTest, ACancellationWhileTheUploadIsHeldStopsTheCheckin) {
    Prepare();
    SimPost("/sim/faults", R"({"target":"fcs-upload","kind":"delay","delay_ms":3000})");
    TAVPLMCSACommandResult result;
    const auto start = std::chrono::steady_clock::now();
    std::thread checkin([&] { result = Checkin(AssemblyRequest()); });
    // Both threads run once the metadata command has gone out.
    for (int i = 0; i < 200 && Requests(SimCounts(), "handleXCheckinExCommand") < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TAVPLMCSACmdHdlr::CancelAll(true);
    checkin.join();
    TAVPLMCSACmdHdlr::CancelAll(false);
    // The held upload does not keep the check-in waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    // The integration is told that the user cancelled, not that the upload failed.
    ExpectFailedAndUntouched(result, "cancelled");
    ExpectNextCheckinWorks();
}

// One fault of the platform during a check-in: what it hits, how, the cause the integration
// is told and the server commands the failed check-in sent (counted with the first check-in
// of Prepare: one of each).
struct FaultCase {
    const char* name;
    const char* fault;
    const char* cause;
    // The spec'd server failure state of a job is passed on with a non-negative result.
    bool resultIsFailure;
    int tickets, uploads, metadata, commits;
    std::vector<std::string> flags = {};
    // For a fault that would wait forever: the check-in ends within this bound.
    int withinSeconds = 0;
};

const FaultCase kFaultCases[] = {
    {"AnUploadAnsweredWithServerErrorCommitsNothing", R"({"target":"fcs-upload","kind":"http500"})",
     "Checkin failed. Error occured during file upload", true, 2, 2, 2, 1},
    {"AnUploadWhoseAnswerIsCutCommitsNothing", R"({"target":"fcs-upload","kind":"drop"})",
     "Checkin failed. Error occured during file upload", true, 2, 2, 2, 1},
    {"AFailedMetadataJobCommitsNothing",
     R"({"target":"handleXCheckinExCommand","kind":"jobfail","polls":1})", "JOB_FAILED", false, 2,
     2, 2, 1},
    {"AMetadataJobThatNeverEndsFailsAfterTheJobTimeout",
     R"({"target":"handleXCheckinExCommand","kind":"hang"})",
     "did not finish",
     true,
     2,
     2,
     2,
     1,
     {"--job-timeout", "1"},
     4},
    {"ACommitAnsweredWithServerErrorLeavesTheRecords",
     R"({"target":"handleCheckinExCommitCommand","kind":"http500"})", "committing", true, 2, 2, 2,
     2},
    {"AFailedCommitJobLeavesTheRecords",
     R"({"target":"handleCheckinExCommitCommand","kind":"jobfail","polls":1})", "committing", true,
     2, 2, 2, 2},
    {"ATicketExchangeAnsweredWithServerErrorSendsNothingElse",
     R"({"target":"getMultipleTicketsForCheckin","kind":"http500"})", "upload tickets", true, 2, 1,
     1, 1},
};

class CheckinFaultTableTest : public CheckinFaultTest,
                              public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CheckinFaultTableTest, FailsNamingTheCauseSendsNoMoreAndLeavesEverythingUntouched) {
    const FaultCase& c = GetParam();
    Prepare(c.flags);
    ASSERT_EQ(CountsOf(m_state), (Counts{1, 1, 1, 1}));
    SimPost("/sim/faults", c.fault);
    const auto start = std::chrono::steady_clock::now();
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    if (c.withinSeconds > 0) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.withinSeconds));
    }
    const std::string text = result.responseText.str();
    RecordProperty("response", text);
    if (c.resultIsFailure) {
        EXPECT_TRUE(FAILED(result.result)) << std::hex << result.result << " " << text;
        EXPECT_TRUE(Contains(text, "Checkin object creation failed")) << text;
    }
    EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
    EXPECT_TRUE(Contains(text, c.cause)) << text;
    const nlohmann::json state = SimState();
    EXPECT_TRUE(state["faults"].empty()) << "the fault was not met: " << state["faults"].dump();
    EXPECT_EQ(CountsOf(state), (Counts{c.tickets, c.uploads, c.metadata, c.commits}));
    ExpectUntouched();
    ExpectNextCheckinWorks();
}

INSTANTIATE_TEST_SUITE_P(Faults, CheckinFaultTableTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// The Nth request to the platform fails (an HTTP 500), for N = 1, 2, ... until a check-in
// gets through without meeting the fault: each failed check-in leaves the platform, the CAD
// files and the records as they were, and the next check-in works.
TEST_F(CheckinFaultTest, TheNthExchangeFailsForEveryNUntilTheCheckinSucceeds) {
    Prepare();
    constexpr int kBound = 40; // far more exchanges than a check-in of five files makes
    int failed = 0;
    int answersLost = 0;
    bool through = false;
    for (int n = 1; n <= kBound && !through && !HasFatalFailure(); ++n) {
        SCOPED_TRACE("failing exchange " + std::to_string(n));
        WriteRandom(m_cad / "shaft-0002.prt", 80 * 1024, 1000 + static_cast<unsigned>(n));
        m_before = Snapshot();
        m_versions = Versions();
        SimPost("/sim/faults",
                R"({"target":"*","kind":"http500","after":)" + std::to_string(n - 1) + "}");
        const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
        const bool met = SimCounts()["faults"].empty();
        if (SUCCEEDED(result.result) && Contains(result.responseText.str(), "result=\"success\"")) {
            // Only a fault that was never met (or hit nothing the check-in needs) lets it
            // through.
            ExpectCheckedIn(result);
            ClearFaults();
            through = !met;
            continue;
        }
        ++failed;
        const std::string text = result.responseText.str();
        RecordProperty("exchange_" + std::to_string(n), text);
        EXPECT_TRUE(met);
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        const std::map<std::string, int> versions = Versions();
        if (versions != m_versions) {
            // The commit went through and its answer was lost on the way back: the platform
            // holds exactly one new version of every object, with the local bytes, while the
            // CAD files and records stay as they were.
            ++answersLost;
            const nlohmann::json state = SimState();
            for (const CadFile& file : m_files) {
                EXPECT_EQ(versions.at(file.cadid), m_versions[file.cadid] + 1) << file.cadid;
                EXPECT_EQ(Object(state, file.cadid)["md5"], Md5(m_cad / file.filename))
                    << file.cadid;
            }
            m_versions = versions;
        }
        EXPECT_EQ(Differences(m_before, Snapshot()), "");
        ExpectNextCheckinWorks();
    }
    EXPECT_TRUE(through) << "still failing after " << kBound << " exchanges";
    // The ticket exchange, the upload and the metadata command fail a check-in whenever they
    // fail. How many other exchanges fail it (job polls, the commit, a keep-alive in between)
    // depends on timing: the upload runs beside the metadata job and a poll may find the job
    // done or not.
    EXPECT_GE(failed, 3);
    RecordProperty("failed_checkins", failed);
    RecordProperty("commit_answers_lost", answersLost);
}

// The Nth file the check-in writes fails half-way (as on a full disk), for N = 1, 2, ...
// until a check-in writes all its files: the CAD files stay byte for byte, every record is
// either its old bytes or the new one, no temporary file stays, and the next check-in works.
TEST_F(CheckinFaultTest, TheNthFileWriteFailsForEveryNUntilTheCheckinSucceeds) {
    Prepare();
    constexpr int kBound = 20; // five records and the answer: far fewer writes
    int failed = 0;
    bool through = false;
    for (int n = 1; n <= kBound && !through && !HasFatalFailure(); ++n) {
        SCOPED_TRACE("failing write " + std::to_string(n));
        WriteRandom(m_cad / "shaft-0002.prt", 80 * 1024, 2000 + static_cast<unsigned>(n));
        m_before = Snapshot();
        m_versions = Versions();
        TAVPLMCSASystemUtils::FailWriteForTest(n);
        const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
        const bool met = TAVPLMCSASystemUtils::WritesBeforeFailureForTest() == 0;
        TAVPLMCSASystemUtils::FailWriteForTest(0);
        if (!met) {
            ExpectCheckedIn(result);
            through = true;
            continue;
        }
        ++failed;
        const std::string text = result.responseText.str();
        RecordProperty("write_" + std::to_string(n), text);
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        // Files: the same names, the CAD files as they were, each record old or new.
        const std::map<std::string, std::string> after = Snapshot();
        std::map<std::string, std::string> names;
        for (const auto& [name, bytes] : after) {
            names[name];
        }
        for (const auto& [name, bytes] : m_before) {
            EXPECT_TRUE(names.erase(name)) << "gone: " << name;
        }
        EXPECT_TRUE(names.empty()) << "new: " << names.begin()->first;
        for (const CadFile& file : m_files) {
            EXPECT_EQ(after.at(file.filename), m_before.at(file.filename)) << file.filename;
            const std::string record =
                std::filesystem::relative(Record(file.filename), m_cad).string();
            const std::string& now = after.at(record);
            EXPECT_TRUE(now == m_before.at(record) || Contains(now, Md5(m_cad / file.filename)))
                << record;
        }
        // The platform committed or not, as one: never a part of the objects.
        const std::map<std::string, int> versions = Versions();
        if (versions != m_versions) {
            for (const CadFile& file : m_files) {
                EXPECT_EQ(versions.at(file.cadid), m_versions[file.cadid] + 1) << file.cadid;
            }
            m_versions = versions;
        }
        ExpectNextCheckinWorks();
    }
    EXPECT_TRUE(through) << "still failing after " << kBound << " writes";
    EXPECT_GE(failed, 5); // a record per object at the least
    RecordProperty("failed_checkins", failed);
}

} // namespace
