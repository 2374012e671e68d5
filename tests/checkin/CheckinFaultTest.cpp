// A check-in that fails on the way (upload, metadata job, commit, tickets, a file changed
// during the check-in, cancellation) commits nothing, leaves the records and the CAD files as
// they were, and the next check-in of the same files works.
#include "CheckinFixture.h"

#include "framework/TAVPLMCSACmdHdlr.h"

#include <chrono>
#include <thread>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            out += " gone:" + name;
        } else if (it->second != bytes) {
            out += " changed:" + name;
        }
    }
    for (const auto& [name, bytes] : after) {
        if (!before.count(name)) {
            out += " new:" + name;
        }
    }
    return out;
}

class CheckinFaultTest : public CheckinFixture {
protected:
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

    void ExpectUntouched() {
        EXPECT_EQ(Versions(), m_versions);
        EXPECT_EQ(Differences(m_before, Snapshot()), "");
    }

    // The same files check in once the fault is gone: the changed part gets version 2.
    void ExpectNextCheckinWorks() {
        ClearFaults();
        const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        const nlohmann::json state = SimState();
        for (const CadFile& file : m_files) {
            EXPECT_EQ(Object(state, file.cadid)["version"], m_versions[file.cadid] + 1)
                << file.cadid;
            EXPECT_EQ(Object(state, file.cadid)["md5"], Md5(m_cad / file.filename)) << file.cadid;
            EXPECT_TRUE(Contains(ReadFile(Record(file.filename)), Md5(m_cad / file.filename)));
        }
    }

    std::map<std::string, std::string> m_before;
    std::map<std::string, int> m_versions;
    nlohmann::json m_state;
};

TEST_F(CheckinFaultTest, AnUploadAnsweredWithServerErrorCommitsNothing) {
    Prepare();
    SimPost("/sim/faults", R"({"target":"fcs-upload","kind":"http500"})");
    ExpectFailedAndUntouched(Checkin(AssemblyRequest()),
                             "Checkin failed. Error occured during file upload");
    EXPECT_EQ(Requests(SimState(), "handleCheckinExCommitCommand"), 1);
    ExpectNextCheckinWorks();
}

TEST_F(CheckinFaultTest, AnUploadWhoseAnswerIsCutCommitsNothing) {
    Prepare();
    SimPost("/sim/faults", R"({"target":"fcs-upload","kind":"drop"})");
    ExpectFailedAndUntouched(Checkin(AssemblyRequest()),
                             "Checkin failed. Error occured during file upload");
    EXPECT_EQ(Requests(SimState(), "handleCheckinExCommitCommand"), 1);
    ExpectNextCheckinWorks();
}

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

TEST_F(CheckinFaultTest, AFailedMetadataJobCommitsNothing) {
    Prepare();
    SimPost("/sim/faults", R"({"target":"handleXCheckinExCommand","kind":"jobfail","polls":1})");
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    // The server's failure state is the server's answer, passed on as it came.
    const std::string text = result.responseText.str();
    EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
    EXPECT_TRUE(Contains(text, "JOB_FAILED")) << text;
    EXPECT_EQ(Requests(SimState(), "handleCheckinExCommitCommand"), 1);
    ExpectUntouched();
    ExpectNextCheckinWorks();
}

TEST_F(CheckinFaultTest, AMetadataJobThatNeverEndsFailsAfterTheJobTimeout) {
    Prepare({"--job-timeout", "1"});
    SimPost("/sim/faults", R"({"target":"handleXCheckinExCommand","kind":"hang"})");
    const auto start = std::chrono::steady_clock::now();
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    ExpectFailedAndUntouched(result, "did not finish");
    EXPECT_EQ(Requests(SimState(), "handleCheckinExCommitCommand"), 1);
    ExpectNextCheckinWorks();
}

TEST_F(CheckinFaultTest, ACommitAnsweredWithServerErrorLeavesTheRecords) {
    Prepare();
    SimPost("/sim/faults", R"({"target":"handleCheckinExCommitCommand","kind":"http500"})");
    ExpectFailedAndUntouched(Checkin(AssemblyRequest()), "committing");
    ExpectNextCheckinWorks();
}

TEST_F(CheckinFaultTest, AFailedCommitJobLeavesTheRecords) {
    Prepare();
    SimPost("/sim/faults",
            R"({"target":"handleCheckinExCommitCommand","kind":"jobfail","polls":1})");
    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    const std::string text = result.responseText.str();
    EXPECT_TRUE(FAILED(result.result)) << text;
    EXPECT_TRUE(Contains(text, "Checkin object creation failed")) << text;
    EXPECT_TRUE(Contains(text, "committing")) << text;
    EXPECT_EQ(Differences(m_before, Snapshot()), "");
    ExpectUntouched();
    ExpectNextCheckinWorks();
}

TEST_F(CheckinFaultTest, ATicketExchangeAnsweredWithServerErrorSendsNothingElse) {
    Prepare();
    SimPost("/sim/faults", R"({"target":"getMultipleTicketsForCheckin","kind":"http500"})");
    ExpectFailedAndUntouched(Checkin(AssemblyRequest()), "upload tickets");
    const nlohmann::json state = SimState();
    EXPECT_EQ(Requests(state, "handleXCheckinExCommand"), 1);
    EXPECT_EQ(Endpoint(state, "fcs-upload"), 1);
    ExpectNextCheckinWorks();
}

TEST_F(CheckinFaultTest, ACancellationWhileTheUploadIsHeldStopsTheCheckin) {
    Prepare();
    SimPost("/sim/faults", R"({"target":"fcs-upload","kind":"delay","delay_ms":3000})");
    TAVPLMCSACommandResult result;
    const auto start = std::chrono::steady_clock::now();
    std::thread checkin([&] { result = Checkin(AssemblyRequest()); });
    // Both threads run once the metadata command has gone out.
    for (int i = 0; i < 200 && Requests(SimState(), "handleXCheckinExCommand") < 2; ++i) {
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

} // namespace
