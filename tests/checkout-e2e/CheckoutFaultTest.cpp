// A check-out that fails on the way (the structure, the tickets, the file server, the disk, a
// file that may not be replaced) answers with a failure naming the cause, leaves every local
// file and record byte for byte as it was and no temporary file, and the next check-out works.
#include "CheckoutFixture.h"

#include "fcs/TAVPLMCSAFCSDownloadJob.h"
#include "support/TestText.h"

#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace {

class CheckoutFaultTest : public CheckoutFixture {
protected:
    // Checks the assembly in and out, then checks two changed parts in again: a check-out now
    // replaces two local files and their records.
    void Prepare() {
        CheckInAssembly();
        ASSERT_EQ(Checkout().result, S_OK);
        WriteRandom(m_cad / "shaft-0002.prt", 90 * 1024, 31);
        WriteRandom(m_cad / "gear-0001.prt", 70 * 1024, 32);
        const TAVPLMCSACommandResult again = Checkin(AssemblyRequest());
        ASSERT_EQ(again.result, S_OK) << again.responseText.str();
        m_before = OutSnapshot();
    }

    void ExpectFailedAndUntouched(const TAVPLMCSACommandResult& result, const std::string& cause) {
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << std::hex << result.result << " " << text;
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        EXPECT_TRUE(Contains(text, cause)) << cause << ": " << text;
        EXPECT_EQ(OutSnapshot(), m_before);
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
    }

    void ExpectNextCheckoutWorks() {
        ClearFaults();
        const TAVPLMCSACommandResult result = Checkout("warnonfileoverwrite=\"FALSE\"");
        ASSERT_EQ(result.result, S_OK) << result.responseText.str();
        for (const CadFile& file : m_files) {
            EXPECT_EQ(ReadFile(m_out / file.filename), ReadFile(m_cad / file.filename))
                << file.filename;
            EXPECT_TRUE(Contains(ReadFile(OutRecord(file.filename)), Md5(m_cad / file.filename)))
                << file.filename;
        }
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
    }

    std::map<std::string, std::string> m_before;
};

struct ServerFault {
    const char* target;
    const char* kind;
    const char* cause;
};

TEST_F(CheckoutFaultTest, ServerFaultsLeaveEveryFileAsItWas) {
    const ServerFault faults[] = {
        {"handleCheckoutExCommandWithExpand", "http500", "500"},
        {"handleCheckoutExCommandWithExpand", "drop", "failure"},
        {"handleCheckoutExCommandWithExpand", "malformed", "failure"},
        {"handleCheckoutExCommandWithExpand", "jobfail", "JOB_FAILED"},
        {"getTicketForCheckout", "http500", "download tickets"},
        {"getTicketForCheckout", "drop", "download tickets"},
        {"getTicketForCheckout", "malformed", "download tickets"},
        {"getTicketForCheckout", "jobfail", "refused the download tickets"},
        {"fcs-download", "http500", "Error occured during file download"},
        {"fcs-download", "drop", "Error occured during file download"},
        {"fcs-download", "cut", "Error occured during file download"},
        {"fcs-download", "corrupt", "Error occured during file download"},
        {"fcs-download", "malformed", "Error occured during file download"},
    };
    Prepare();
    for (const ServerFault& fault : faults) {
        SCOPED_TRACE(std::string(fault.target) + " " + fault.kind);
        ClearFaults();
        AddFault(fault.target, fault.kind, -1);
        const TAVPLMCSACommandResult result = Checkout("warnonfileoverwrite=\"FALSE\"");
        RecordProperty(std::string(fault.target) + "." + fault.kind, result.responseText.str());
        ExpectFailedAndUntouched(result, fault.cause);
    }
    ExpectNextCheckoutWorks();
}

TEST_F(CheckoutFaultTest, AReadOnlyFileIsNotReplaced) {
    Prepare();
    std::filesystem::permissions(m_out / "shaft-0002.prt", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read);
    m_before = OutSnapshot();
    ExpectFailedAndUntouched(Checkout("warnonfileoverwrite=\"FALSE\""), "read-only");
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), 2); // asked, nothing fetched
    std::filesystem::permissions(m_out / "shaft-0002.prt", std::filesystem::perms::owner_all);
    ExpectNextCheckoutWorks();
}

TEST_F(CheckoutFaultTest, AFolderThatCannotBeCreatedFailsTheCheckout) {
    Prepare();
    // The working directory's place is taken by a file: nothing can be written there.
    const std::filesystem::path blocked = m_dir / "blocked";
    std::ofstream(blocked) << "a file, not a folder";
    const TAVPLMCSACommandResult result =
        Run("checkoutEx", "<request cname=\"checkoutEx\" cse=\"KESTREL\" workingdirectory=\"" +
                              (blocked / "sub").string() +
                              "\"><cadobjectlist><cadobject cadid=\"CI-PRT-1\"/></cadobjectlist>"
                              "</request>");
    ExpectFailedAndUntouched(result, "cannot be created");
    ExpectNextCheckoutWorks();
}

// The response cannot be written beside the request (a folder has its name): the check-out
// fails before any file is fetched.
TEST_F(CheckoutFaultTest, AResponseThatCannotBeWrittenFailsBeforeAnyFileChanges) {
    Prepare();
    const int ticketsBefore = Requests(SimCounts(), "getTicketForCheckout");
    const std::filesystem::path folder = m_dir / "unwritable-response";
    std::filesystem::create_directories(folder / "Response.xml" / "taken");
    std::ofstream(folder / "Request.xml") << OneStepRequest("warnonfileoverwrite=\"FALSE\"");
    const TAVPLMCSACommandResult result =
        m_host->Driver().RunFile("checkoutEx", (folder / "Request.xml").string());
    ExpectFailedAndUntouched(result, "cannot be written");
    EXPECT_EQ(Requests(SimCounts(), "getTicketForCheckout"), ticketsBefore);
    ExpectNextCheckoutWorks();
}

TEST_F(CheckoutFaultTest, AFullDiskLeavesEveryFileAsItWas) {
    Prepare();
    // Writes beyond 8 KiB fail as on a full disk (the signal would end the process).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 8 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const TAVPLMCSACommandResult result = Checkout("warnonfileoverwrite=\"FALSE\"");
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    ExpectFailedAndUntouched(result, "Error occured during file download");
    ExpectNextCheckoutWorks();
}

// The vault has lost the file of one object: the server reports it among the ticket answer's
// failed ids. In each kind of check-out that object's local file and record stay byte for
// byte as they were and the answer is a failure naming it (also in its "failurelist"), while
// the other files arrive; once the object is checked in again, the next check-out works.
TEST_F(CheckoutFaultTest, AnObjectWithoutADownloadTicketIsNamedAndLeftAsItWas) {
    Prepare();
    SimPost("/sim/vault/remove", R"({"cadid":"CI-PRT-2"})");
    const std::string download = DownloadRequest("warnonfileoverwrite=\"FALSE\"");
    const std::string generic =
        std::regex_replace(download, std::regex("mode=\"download\""), "mode=\"genericdownload\"");
    const std::pair<const char*, std::string> commands[] = {
        {"checkoutEx", OneStepRequest("warnonfileoverwrite=\"FALSE\"")},
        {"checkoutEx_download", download},
        {"checkoutEx_genericdownload", generic},
    };
    const std::string shaft = ReadFile(m_out / "shaft-0002.prt");
    const std::string shaftRecord = ReadFile(OutRecord("shaft-0002.prt"));
    for (const auto& [command, request] : commands) {
        SCOPED_TRACE(command);
        // The others must arrive: one is missing, one is older than the server's.
        std::filesystem::remove(m_out / "housing-0003.prt");
        std::filesystem::remove(m_out / "gear-0001.prt");
        const TAVPLMCSACommandResult result = Run(command, request);
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << text;
        EXPECT_TRUE(Contains(text, "result=\"failure\"")) << text;
        EXPECT_TRUE(Contains(text, "CI-PRT-2 (the server could not issue a download ticket)"))
            << text;
        EXPECT_TRUE(Contains(text, "<failurelist><cadobject cadid=\"CI-PRT-2\"")) << text;
        EXPECT_FALSE(Contains(text, "download=\"true\"")) << text;
        EXPECT_EQ(ReadFile(m_out / "shaft-0002.prt"), shaft);
        EXPECT_EQ(ReadFile(OutRecord("shaft-0002.prt")), shaftRecord);
        for (const char* name : {"gear-0001.prt", "housing-0003.prt"}) {
            EXPECT_EQ(ReadFile(m_out / name), ReadFile(m_cad / name)) << name;
            EXPECT_TRUE(Contains(ReadFile(OutRecord(name)), Md5(m_cad / name))) << name;
        }
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
    }
    WriteRandom(m_cad / "shaft-0002.prt", 50 * 1024, 33);
    const TAVPLMCSACommandResult again = Checkin(AssemblyRequest());
    ASSERT_EQ(again.result, S_OK) << again.responseText.str();
    ExpectNextCheckoutWorks();
}

// The Nth request to the platform (a command, a status poll or a file) fails, for N = 1, 2,
// ... until a check-out gets through without meeting the fault; each failed one leaves the
// files and records as they were.
TEST_F(CheckoutFaultTest, TheNthExchangeFailsForEveryNUntilTheCheckoutSucceeds) {
    Prepare();
    constexpr int kBound = 20; // far more exchanges than this check-out makes
    int failed = 0;
    bool through = false;
    for (int n = 1; n <= kBound && !through && !HasFatalFailure(); ++n) {
        SCOPED_TRACE("failing exchange " + std::to_string(n));
        SimPost("/sim/faults",
                R"({"target":"*","kind":"http500","after":)" + std::to_string(n - 1) + "}");
        const TAVPLMCSACommandResult result = Checkout("warnonfileoverwrite=\"FALSE\"");
        const bool met = SimCounts()["faults"].empty();
        ClearFaults();
        if (SUCCEEDED(result.result)) {
            through = !met;
            if (!through) {
                m_before = OutSnapshot(); // a fault the check-out did not need
            }
            continue;
        }
        ++failed;
        EXPECT_TRUE(met);
        ExpectFailedAndUntouched(result, "result=\"failure\"");
    }
    EXPECT_TRUE(through) << "still failing after " << kBound << " exchanges";
    // The expand, the tickets and the two files at the least.
    EXPECT_GE(failed, 4);
    for (const CadFile& file : m_files) {
        EXPECT_EQ(ReadFile(m_out / file.filename), ReadFile(m_cad / file.filename))
            << file.filename;
    }
}

// The Nth write to a downloaded file fails (as on a full or broken disk), for N = 1, 2, ...
// until a check-out gets through.
TEST_F(CheckoutFaultTest, TheNthFileWriteFailsForEveryNUntilTheCheckoutSucceeds) {
    Prepare();
    bool through = false;
    int failed = 0;
    for (int n = 1; n <= 200 && !through && !HasFatalFailure(); ++n) {
        SCOPED_TRACE("failing write " + std::to_string(n));
        TAVPLMCSAFCSDownloadJob::FailNthWriteForTest(n);
        const TAVPLMCSACommandResult result = Checkout("warnonfileoverwrite=\"FALSE\"");
        TAVPLMCSAFCSDownloadJob::FailNthWriteForTest(0);
        if (SUCCEEDED(result.result)) {
            through = true;
            continue;
        }
        ++failed;
        ExpectFailedAndUntouched(result, "Error occured during file download");
    }
    EXPECT_TRUE(through);
    EXPECT_GE(failed, 2);
    ExpectNextCheckoutWorks();
}

} // namespace
