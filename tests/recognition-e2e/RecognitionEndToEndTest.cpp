// Local status, sync, object details and locks through the connector against the simulator,
// after the fixture's assembly was checked in: what each command answers, that the local
// status never talks to the server, that locks keep a second user out, and that every fault
// of the three server commands leaves the files and records as they were.
#include "CheckinFixture.h"
#include "support/TestText.h"

#include <chrono>
#include <regex>

namespace {

// Adds request builders and answer readers for the recognition commands to the check-in fixture.
// LockHolder asks the simulator itself, so the tests can compare what the connector says with what
// the platform holds.
class RecognitionEndToEndTest : public CheckinFixture {
protected:
    void CheckInAssembly(const std::vector<std::string>& extra = {}) {
        StartAndLogin(extra);
        const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
        // A failure here ends this helper and not the test that called it.
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    }

    // A request of the fixture's objects in folder (the fixture's by default).
    std::string Objects(const std::string& root, const std::string& folder = {}) const {
        // root has to be an opening request tag, since the end of the text closes it. The command
        // name therefore stands in root and must agree with the command given to Run.
        std::string xml = root + "<cadobjectlist>";
        for (const CadFile& file : m_files) {
            xml += "<cadobject cadid=\"" + file.cadid + "\" type=\"" + file.type +
                   "\" filename=\"" + file.filename + "\" dirname=\"" +
                   (folder.empty() ? m_cad.string() : folder) + "\"/>";
        }
        return xml + "</cadobjectlist></request>";
    }
    std::map<std::string, std::string> Statuses(const std::string& text) const {
        std::map<std::string, std::string> out;
        // The status must follow the cadid directly, separated by one blank: cadid="CI-PRT-1"
        // status="modified" gives the entry CI-PRT-1 with modified. An empty status is still
        // taken, and a cadid that occurs twice keeps its last status.
        const std::regex object("cadid=\"([^\"]+)\" status=\"([^\"]*)\"");
        // The iterator refers to text and object without copying them, so both have to outlive the
        // loop.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), object);
             it != std::sregex_iterator(); ++it) {
            out[(*it)[1]] = (*it)[2];
        }
        return out;
    }
    std::map<std::string, std::string> LocalStatus() {
        const TAVPLMCSACommandResult result =
            Run("getlocalmodificationstatus",
                Objects("<request cname=\"getlocalmodificationstatus\">"));
        EXPECT_EQ(result.result, S_OK) << result.responseText.str();
        return Statuses(result.responseText.str());
    }
    std::map<std::string, std::string> AllUnchangedBut(const std::string& cadid,
                                                       const std::string& status) const {
        std::map<std::string, std::string> out;
        // The result lists every file of the fixture, so comparing maps also catches objects that
        // are absent from an answer or surplus in it. A cadid that matches no file, such as the
        // empty one, gives unchanged throughout.
        for (const CadFile& file : m_files) {
            out[file.cadid] = file.cadid == cadid ? status : "unchanged";
        }
        return out;
    }
    TAVPLMCSACommandResult Lock(const std::string& operation, const std::string& cadid) {
        // The file name is fixed to the gear, so cadid has to be the gear's, CI-PRT-1.
        return Run("lockunlockEx",
                   "<request cname=\"lockunlockEx\" version=\"1\" operation=\"" + operation +
                       "\" checkconcurrenteng=\"true\"><cadobjectlist><cadobject cadid=\"" + cadid +
                       "\" type=\"Part\" filename=\"gear-0001.prt\" dirname=\"" + m_cad.string() +
                       "\"/></cadobjectlist></request>");
    }
    std::string LockHolder(const std::string& cadid) {
        // The state is kept in a local because the loop refers into it. It is const, and a const
        // json object must not be indexed with a missing key, so the state has to contain locks.
        const nlohmann::json state = SimState();
        for (const auto& lock : state["locks"]) {
            if (lock["cadid"] == cadid) {
                return lock["user"].get<std::string>();
            }
        }
        return "";
    }
};

} // namespace

TEST_F(RecognitionEndToEndTest, LocalStatusTellsTouchedFromChangedWithoutAskingTheServer) {
    CheckInAssembly();
    // Counted after the check-in, so that its requests do not matter in the comparison at the end.
    const nlohmann::json before = SimCounts()["requests"];
    EXPECT_EQ(LocalStatus(), AllUnchangedBut("", ""));

    // Touched, same bytes: still unchanged. Other bytes of the same size: modified.
    const auto gear = m_cad / "gear-0001.prt";
    std::filesystem::last_write_time(gear, std::filesystem::last_write_time(gear) +
                                               std::chrono::hours(2));
    EXPECT_EQ(LocalStatus(), AllUnchangedBut("CI-PRT-1", "unchanged"));
    const auto records = Snapshot();
    // The size is read from the file before it is rewritten, so a check of the size alone would
    // miss this change.
    WriteRandom(m_cad / "shaft-0002.prt", std::filesystem::file_size(m_cad / "shaft-0002.prt"),
                4242);
    EXPECT_EQ(LocalStatus(), AllUnchangedBut("CI-PRT-2", "modified"));
    std::filesystem::remove(m_cad / "shaft-0002.prt");
    EXPECT_EQ(LocalStatus(), AllUnchangedBut("CI-PRT-2", "missing"));

    EXPECT_EQ(SimCounts()["requests"], before) << "the local status sends nothing";
    for (const auto& [name, bytes] : Snapshot()) {
        // Only names that start with the record prefix are compared, since the CAD files were
        // changed on purpose. at throws for a record that was not there before, so a newly written
        // one fails the test too.
        if (name.rfind(".VANTIRO", 0) == 0) {
            EXPECT_EQ(records.at(name), bytes) << name << ": the status writes no record";
        }
    }
}

TEST_F(RecognitionEndToEndTest, SyncAfterAnotherClientsCheckinShowsWhatDiffersFromThePlatform) {
    CheckInAssembly();
    // Another workstation: a copy of the folder with its records, where the gear changes and
    // is checked in again.
    const std::filesystem::path other = m_dir / "other";
    std::filesystem::copy(m_cad, other, std::filesystem::copy_options::recursive);
    WriteRandom(other / "gear-0001.prt", 70 * 1024, 99);
    std::string request = AssemblyRequest();
    // Mentions of the fixture's folder are replaced, so the check-in takes its files from the
    // copy.
    request = std::regex_replace(request, std::regex(m_cad.string()), other.string());
    const TAVPLMCSACommandResult checkin = Checkin(request);
    ASSERT_EQ(checkin.result, S_OK) << checkin.responseText.str();
    EXPECT_EQ(Object(SimState(), "CI-PRT-1")["version"], 2);

    // The sync names the first folder, where the gear still has its old bytes.
    const TAVPLMCSACommandResult sync =
        Run("synclocalrecognition", Objects("<request cname=\"synclocalrecognition\">"));
    ASSERT_EQ(sync.result, S_OK) << sync.responseText.str();
    const std::string text = sync.responseText.str();
    for (const CadFile& file : m_files) {
        EXPECT_TRUE(Contains(text, "cadid=\"" + file.cadid + "\"")) << file.cadid << text;
    }
    EXPECT_TRUE(Contains(text, "hashcode=\"" + Md5(other / "gear-0001.prt") + "\"")) << text;
    EXPECT_TRUE(Contains(text, "cestamp=\"")) << text;
    EXPECT_EQ(ReadFile(LastFolder() + "/Response.xml"), text);
    // The record takes over the platform's hash while the local file stays as it is, and this
    // difference is what the next status reports.
    EXPECT_TRUE(Contains(ReadFile(Record("gear-0001.prt")), Md5(other / "gear-0001.prt")));
    // Here the gear is the old version: not what the platform holds now.
    EXPECT_EQ(LocalStatus(), AllUnchangedBut("CI-PRT-1", "modified"));
}

TEST_F(RecognitionEndToEndTest, ObjectDetailsWaitForTheServerJob) {
    CheckInAssembly();
    // The check-in may have polled as well, so the count so far is the base and has to grow.
    const int polls = Endpoint(SimCounts(), "status");
    const TAVPLMCSACommandResult details =
        Run("cadobjdetails", Objects("<request cname=\"cadobjdetails\">"));
    ASSERT_EQ(details.result, S_OK) << details.responseText.str();
    const std::string text = details.responseText.str();
    EXPECT_TRUE(Contains(text, "state=\"StateSuccessful\"")) << text;
    for (const CadFile& file : m_files) {
        // The part [^>]* cannot cross the end of a tag, so found must belong to the same element
        // as the cadid.
        EXPECT_TRUE(
            std::regex_search(text, std::regex("cadid=\"" + file.cadid + "\"[^>]*found=\"true\"")))
            << file.cadid << text;
    }
    EXPECT_GT(Endpoint(SimCounts(), "status"), polls) << "answered as a polled job";
}

TEST_F(RecognitionEndToEndTest, ALockKeepsTheOtherUserOutUntilItsHolderUnlocks) {
    CheckInAssembly();
    TAVPLMCSACommandResult result = Lock("lock", "CI-PRT-1");
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    EXPECT_EQ(LockHolder("CI-PRT-1"), "demo");

    // From here on the commands run as the second user, who may neither take nor release the lock.
    ASSERT_EQ(Login("multi", "multi").result, S_OK);
    result = Lock("lock", "CI-PRT-1");
    EXPECT_TRUE(FAILED(result.result));
    EXPECT_TRUE(Contains(result.responseText.str(), "OBJECT_LOCKED")) << result.responseText.str();
    result = Lock("unlock", "CI-PRT-1");
    EXPECT_TRUE(FAILED(result.result));
    EXPECT_TRUE(Contains(result.responseText.str(), "NOT_LOCK_OWNER")) << result.responseText.str();
    const auto versions = Versions();
    WriteRandom(m_cad / "gear-0001.prt", 66 * 1024, 5);
    // m_files[1] has to be the locked gear, or the refusal below would not come.
    result = Checkin(Request({m_files[1]}));
    // The check-in passes the platform's failure answer on as its response.
    EXPECT_TRUE(Contains(result.responseText.str(), "result=\"failure\""))
        << result.responseText.str();
    EXPECT_TRUE(Contains(result.responseText.str(), "locked by demo")) << result.responseText.str();
    EXPECT_EQ(Versions(), versions);
    EXPECT_EQ(LockHolder("CI-PRT-1"), "demo");

    ASSERT_EQ(Login("demo", "demo").result, S_OK);
    result = Lock("unlock", "CI-PRT-1");
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    EXPECT_EQ(LockHolder("CI-PRT-1"), "");
    ASSERT_EQ(Login("multi", "multi").result, S_OK);
    result = Lock("lock", "CI-PRT-1");
    EXPECT_EQ(result.result, S_OK) << result.responseText.str();
    EXPECT_EQ(LockHolder("CI-PRT-1"), "multi");
}

TEST_F(RecognitionEndToEndTest, EveryFaultOfTheServerCommandsLeavesFilesAndRecordsAlone) {
    CheckInAssembly({"--job-timeout", "1"});
    struct Command {
        const char* name;
        // The name the fault is set for, which differs from the command name the connector is
        // called with.
        const char* server;
        std::string request;
    };
    const Command commands[] = {
        {"synclocalrecognition", "getLRDDetails",
         Objects("<request cname=\"synclocalrecognition\">")},
        {"cadobjdetails", "handleZUvuObjDetailsCommand",
         Objects("<request cname=\"cadobjdetails\">")},
        {"lockunlockEx", "handleXLockUnlockExCommand",
         Objects("<request cname=\"lockunlockEx\" version=\"1\" operation=\"lock\" "
                 "checkconcurrenteng=\"true\">")},
    };
    // The platform changed the gear meanwhile, so a sync that went through would write.
    WriteRandom(m_cad / "gear-0001.prt", 64 * 1024 + 37 * 1024, 31);
    for (const Command& command : commands) {
        // Taken anew for each command, because the successful run that ends the previous command's
        // rounds may have written records, as a sync does.
        const auto files = Snapshot();
        for (const char* kind : {"http500", "malformed", "jobfail", "hang", "drop"}) {
            SCOPED_TRACE(std::string(command.name) + " " + kind);
            // One fault at a time: what the round before left over must not take part in this one.
            ClearFaults();
            AddFault(command.server, kind);
            const TAVPLMCSACommandResult result = Run(command.name, command.request);
            EXPECT_TRUE(FAILED(result.result)) << result.responseText.str();
            EXPECT_TRUE(Contains(result.responseText.str(), "result=\"failure\""))
                << result.responseText.str();
            EXPECT_EQ(Differences(files, Snapshot()), "")
                << "files and records byte for byte, no temp files";
            // kind is a plain character pointer, so it is wrapped for a comparison by content.
            // drop has to stay the last kind, because a lock left over from it would break the
            // check for no holder in a later round.
            if (std::string(kind) == "drop") {
                // The platform did the work and the answer was lost on the way: the lock may
                // be held, and the next lock of the same user succeeds all the same.
                continue;
            }
            EXPECT_EQ(LockHolder("CI-PRT-1"), "");
        }
        ClearFaults();
        const TAVPLMCSACommandResult again = Run(command.name, command.request);
        EXPECT_EQ(again.result, S_OK) << command.name << again.responseText.str();
    }
    // lockunlockEx comes last in the list, which lets the rounds of the other two commands rely on
    // finding no lock.
    EXPECT_EQ(LockHolder("CI-PRT-1"), "demo") << "the lock went through once the faults ended";
}
