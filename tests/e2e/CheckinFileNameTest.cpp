// plmcsa-connector session: a check-in whose file name leaves the object's folder fails before
// anything reaches the platform, naming the object; the same session without it checks in.
#include "E2EFixture.h"

#include <fstream>

namespace {

class CheckinFileNameTest : public E2EFixture {
protected:
    // Writes both requests into a folder named after the script, so two sessions in one test keep
    // their requests and responses apart. The login comes first because the check-in runs in the
    // session it opens.
    std::string Script(const std::string& name, const std::string& checkin) {
        const std::string login =
            WriteRequest(name + "/login/Request.xml",
                         "<request cname=\"loginEx\"><credentials username=\"demo\" "
                         "password=\"demo\"/></request>");
        const std::string request = WriteRequest(name + "/checkin/Request.xml", checkin);
        const std::filesystem::path script = m_dir / (name + ".session");
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the connector opens it.
        std::ofstream(script) << "loginEx " << login << "\ncheckinEx " << request << "\n";
        return script.string();
    }
    std::string Checkin(const std::vector<std::string>& names) const {
        std::string xml = "<request cname=\"checkinEx\" version=\"9.0\"><command>checkin</command>"
                          "<cadobjectlist>";
        int i = 0;
        for (const std::string& name : names) {
            // The counter is raised before use: the first name becomes E2E-1 and the second E2E-2,
            // the identifier the failure must mention.
            xml += "<cadobject cadid=\"E2E-" + std::to_string(++i) +
                   "\" selected=\"true\" type=\"Part\" bustype=\"Part\" filename=\"" + name +
                   "\" dirname=\"" + (m_dir / "cad").string() + "\" cadorigin=\"KESTREL\"/>";
        }
        return xml + "</cadobjectlist></request>";
    }
};

TEST_F(CheckinFileNameTest, AFileNameThatLeavesTheFolderReachesNoServer) {
    StartSimulator();
    std::filesystem::create_directories(m_dir / "cad");
    std::ofstream(m_dir / "cad" / "bolt-e2e.prt") << std::string(5000, 'b');
    // The file outside the folder really exists, so the refusal cannot come from a missing file.
    std::ofstream(m_dir / "outside-e2e.prt") << std::string(5000, 'o');
    const nlohmann::json before = m_sim.State();

    // The acceptable file stands first in the list, so the test also shows that one bad name stops
    // the whole check-in.
    const CommandOutcome refused =
        Connector({"--integration", "KESTREL", "session",
                   Script("bad", Checkin({"bolt-e2e.prt", "../outside-e2e.prt"}))});
    EXPECT_EQ(refused.exitStatus, 1) << refused.out << refused.err;
    const std::string response = ReadFile(m_dir / "bad" / "checkin" / "Response.xml");
    EXPECT_NE(response.find("result=\"failure\""), std::string::npos) << response;
    EXPECT_NE(response.find("E2E-2"), std::string::npos) << response;
    const nlohmann::json after = m_sim.State();
    for (const char* command : {"getMultipleTicketsForCheckin", "handleXCheckinExCommand",
                                "handleCheckinExCommitCommand"}) {
        // Compared with the earlier snapshot instead of zero, so the test does not depend on what
        // the simulator had counted before.
        EXPECT_EQ(SimProcess::Requests(after, command), SimProcess::Requests(before, command))
            << command;
    }
    EXPECT_EQ(SimProcess::Endpoint(after, "fcs-upload"),
              SimProcess::Endpoint(before, "fcs-upload"));
    EXPECT_EQ(after["objects"], before["objects"]);
    EXPECT_EQ(after["versions"], before["versions"]);
    EXPECT_EQ(after["uploads"], before["uploads"]);
    // The successful check-in below leaves a file in this folder; its absence here shows that the
    // refused one left no local trace either.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "cad" / ".VANTIRO"));

    const CommandOutcome next = Connector(
        {"--integration", "KESTREL", "session", Script("good", Checkin({"bolt-e2e.prt"}))});
    EXPECT_EQ(next.exitStatus, 0) << next.out << next.err;
    // Still measured from the first snapshot: exactly one commit in total, made by the second
    // session.
    EXPECT_EQ(SimProcess::Requests(m_sim.Counts(), "handleCheckinExCommitCommand"),
              SimProcess::Requests(before, "handleCheckinExCommitCommand") + 1);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "cad" / ".VANTIRO" / "bolt-e2e.prt.lrd"));
}

} // namespace
