// A check-out conversation lives as long as the connector process: a session script answers
// the size warning and the files arrive; the same answer in a new process finds no check-out.
// Through serve, the user's answer to a generic download's warning goes to the same process.
#include "E2EFixture.h"

namespace {

class CheckoutConversationTest : public E2EFixture {
protected:
    void TearDown() override {
        m_serve.Stop();
        E2EFixture::TearDown();
    }
    ChildProcess m_serve;
};

TEST_F(CheckoutConversationTest, ASessionScriptAnswersTheWarningAndANewProcessFindsNoCheckout) {
    StartSimulator();
    const std::filesystem::path out = m_dir / "out";
    std::filesystem::create_directories(out);
    const std::string checkout =
        WriteRequest("checkoutEx.xml", "<request cname=\"checkoutEx\" cse=\"KESTREL\" iid=\"1\" "
                                       "workingdirectory=\"" +
                                           out.string() +
                                           "\" maxsizelimit=\"100\"><cadobjectlist><cadobject "
                                           "cadid=\"KESTREL-000002\"/></cadobjectlist></request>");
    const std::string ok = WriteRequest(
        "ok.xml", "<request cname=\"checkoutEx\" cse=\"KESTREL\" iid=\"1\"><info><action "
                  "userinput=\"OK\"/></info></request>");
    // A new process: the conversation of an earlier one is gone.
    const CommandOutcome late = Connector({"run", "checkoutEx_filesizedownload", ok});
    EXPECT_EQ(late.exitStatus, 1) << late.out << late.err;
    EXPECT_NE((late.out + late.err).find("no check-out in progress"), std::string::npos)
        << late.out << late.err;

    const std::string script = WriteRequest(
        "script.txt", "checkoutEx " + checkout + "\ncheckoutEx_filesizedownload " + ok + "\n");
    const CommandOutcome session = Connector({"session", script});
    ASSERT_EQ(session.exitStatus, 0) << session.out << session.err;
    EXPECT_NE(session.out.find("fileSizeCheck"), std::string::npos) << session.out;
    EXPECT_NE(session.out.find("download=\"true\""), std::string::npos) << session.out;
    // The seed object's file arrived.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_GE(files, 1u);
}

TEST_F(CheckoutConversationTest, ServeKeepsAGenericDownloadWaitingForTheAnswerToItsSizeWarning) {
    StartSimulator();
    ASSERT_TRUE(m_serve.Start(ConnectorArgs({"serve", "--port", "0"})));
    ASSERT_GT(m_serve.Port(), 0) << m_serve.FirstLine();
    const std::filesystem::path out = m_dir / "out";
    std::filesystem::create_directories(out);
    // Named by cadid only: the size comes from the server's stream information.
    const std::string generic = WriteRequest(
        "generic/checkoutEx_genericdownload.xml",
        "<request cname=\"checkoutEx\" mode=\"genericdownload\" cse=\"KESTREL\" iid=\"1\" "
        "workingdirectory=\"" +
            out.string() +
            "\" maxsizelimit=\"100\"><cadobjectlist><cadobject "
            "cadid=\"KESTREL-000002\"/></cadobjectlist></request>");
    const std::string ok =
        WriteRequest("ok/checkoutEx_filesizegenericdownload.xml",
                     "<request cname=\"checkoutEx\" cse=\"KESTREL\" iid=\"1\"><info><action "
                     "userinput=\"OK\"/></info></request>");
    const CommandOutcome warning = Connector({"send", "checkoutEx_genericdownload", generic});
    ASSERT_EQ(warning.exitStatus, 0) << warning.out << warning.err;
    EXPECT_NE(warning.out.find("fileSizeCheck"), std::string::npos) << warning.out;
    EXPECT_TRUE(std::filesystem::is_empty(out));

    const CommandOutcome answer = Connector({"send", "checkoutEx_filesizegenericdownload", ok});
    ASSERT_EQ(answer.exitStatus, 0) << answer.out << answer.err;
    EXPECT_NE(answer.out.find("download=\"true\""), std::string::npos) << answer.out;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_GE(files, 1u);

    // The conversation ended with the download: the same answer again finds none.
    const CommandOutcome again = Connector({"send", "checkoutEx_filesizegenericdownload", ok});
    EXPECT_EQ(again.exitStatus, 1) << again.out << again.err;
    EXPECT_NE((again.out + again.err).find("no check-out in progress"), std::string::npos)
        << again.out << again.err;
}

} // namespace
