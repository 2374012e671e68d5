// The cloud drive: a package uploaded by "createExchangePackage" and read back from the drive
// by "readExchangePackage", each drive request failing in each way, and what a drive session
// must not leave behind (cookies in the process-wide store, secrets in the trace).
#include "PackageFixture.h"

#include "net/KORSysSetCookie.h"

#include <regex>

namespace {

class PackageDriveTest : public PackageFixture {
protected:
    void SetUp() override {
        PackageFixture::SetUp();
        StartAndLogin();
    }

    std::string UploadRequest() {
        nlohmann::json info = PackageInfo(m_files);
        info["fileinfo"] = {{"folderid", "FOLDER-7"}};
        return CreateRequest(info);
    }

    nlohmann::json DriveFiles() { return SimState()["drive"]["files"]; }

    // Uploads the package and returns its drive file id.
    std::string Upload() {
        const TAVPLMCSACommandResult result = Create(UploadRequest());
        EXPECT_EQ(result.result, S_OK) << result.responseText.str() << Trace();
        const nlohmann::json files = DriveFiles();
        return files.empty() ? std::string() : files.back()["id"].get<std::string>();
    }

    TAVPLMCSACommandResult ReadFromDrive(const std::string& id) {
        return Read("targetdir=\"" + m_read.string() + "\" physicalid=\"" + id +
                    "\" filename=\"pump.zip\"");
    }

    void ExpectNoSecretsLeft(const std::string& trace) {
        for (const char* pattern :
             {"CS-[0-9a-f]{8}", "CSRF-[0-9a-f]{8}", "DRVUP-[0-9a-f]{8}", "DRVRCPT-[0-9a-f]{8}",
              "DRVDL", "CASTGC=[^*]", "ST-[0-9a-f]{8}"}) {
            EXPECT_FALSE(std::regex_search(trace, std::regex(pattern))) << pattern;
        }
        EXPECT_FALSE(KORSysSetCookie::Contains("CELLARSESSION"));
    }

    void Fault(const std::string& target, const std::string& kind, int delayMs = 0, int times = 1) {
        SimPost("/sim/faults",
                nlohmann::json{
                    {"target", target}, {"kind", kind}, {"delay_ms", delayMs}, {"times", times}}
                    .dump());
    }
};

TEST_F(PackageDriveTest, APackageGoesToTheDriveAndComesBackIntoAFreshFolder) {
    const TAVPLMCSACommandResult created = Create(UploadRequest());
    ASSERT_EQ(created.result, S_OK) << created.responseText.str() << Trace();
    const std::filesystem::path zip = m_out / "pump.zip";
    // The package stays in the target folder as well.
    EXPECT_EQ(Info(created.responseText.str()), zip.string());
    const nlohmann::json files = DriveFiles();
    ASSERT_EQ(files.size(), 1u) << SimState().dump();
    EXPECT_EQ(files[0]["title"], "pump.zip");
    EXPECT_EQ(files[0]["folderid"], "FOLDER-7");
    EXPECT_EQ(files[0]["size"], std::filesystem::file_size(zip));
    EXPECT_EQ(files[0]["md5"], Md5(zip));
    ExpectNoSecretsLeft(Trace());

    const TAVPLMCSACommandResult read = ReadFromDrive(files[0]["id"]);
    const std::string text = read.responseText.str();
    ASSERT_EQ(read.result, S_OK) << text << Trace();
    EXPECT_EQ(Attribute(text, "exportpkgdir"), (m_read / "pump").string());
    for (const PackageFile& file : m_files) {
        EXPECT_EQ(ReadFile(m_read / "pump" / file.relative), ReadFile(m_src / file.relative));
    }
    // The downloaded package lies in its own folder of the target folder.
    bool downloaded = false;
    for (const auto& entry : std::filesystem::directory_iterator(m_read)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pump.zip_", 0) == 0) {
            downloaded = ReadFile(entry.path() / "pump.zip") == ReadFile(zip);
        }
    }
    EXPECT_TRUE(downloaded);
    ExpectNoSecretsLeft(Trace());
}

TEST_F(PackageDriveTest, EveryFailingUploadStepFailsTheCommandAndTheNextOneWorks) {
    int packages = 0;
    std::size_t driveFiles = 0;
    for (const char* target :
         {"drive-login", "drive-reauth", "drive-ticket", "drive-upload", "drive-contents"}) {
        for (const char* kind : {"http500", "drop", "malformed"}) {
            SCOPED_TRACE(std::string(target) + " " + kind);
            Fault(target, kind);
            const TAVPLMCSACommandResult result = Create(UploadRequest());
            EXPECT_TRUE(FAILED(result.result)) << result.responseText.str();
            EXPECT_TRUE(Contains(result.responseText.str(), "Error while executing the command"));
            // A drive file whose answer was cut exists on the drive, unknown to the client.
            if (std::string(target) == "drive-contents" && std::string(kind) == "drop") {
                ++driveFiles;
            }
            EXPECT_EQ(DriveFiles().size(), driveFiles);
            // The package itself is whole and stays; nothing else is left in the folder.
            EXPECT_EQ(Snapshot(m_out).size(), static_cast<std::size_t>(++packages));
            ClearFaults();
        }
    }
    ExpectNoSecretsLeft(Trace());
    const TAVPLMCSACommandResult result = Create(UploadRequest());
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    EXPECT_EQ(DriveFiles().size(), driveFiles + 1);
}

TEST_F(PackageDriveTest, EveryFailingDownloadStepFailsTheCommandAndTheNextOneWorks) {
    const std::string id = Upload();
    ASSERT_FALSE(id.empty());
    for (const char* target : {"drive-login", "drive-download", "drive-fcs-download"}) {
        for (const char* kind : {"http500", "drop", "malformed"}) {
            SCOPED_TRACE(std::string(target) + " " + kind);
            // The file download resumes a transfer that broke off: only a drop of every
            // request fails it.
            Fault(target, kind, 0, std::string(target) == "drive-fcs-download" ? -1 : 1);
            const TAVPLMCSACommandResult result = ReadFromDrive(id);
            EXPECT_TRUE(FAILED(result.result)) << result.responseText.str();
            EXPECT_TRUE(Contains(result.responseText.str(), "ERROR: Error while executing"));
            EXPECT_TRUE(Snapshot(m_read).empty());
            ClearFaults();
        }
    }
    ExpectNoSecretsLeft(Trace());
    const TAVPLMCSACommandResult result = ReadFromDrive(id);
    ASSERT_EQ(result.result, S_OK) << result.responseText.str() << Trace();
}

TEST_F(PackageDriveTest, ADriveThatDoesNotAnswerEndsWithTheTimeout) {
    // The connector's requests have a 3 s timeout here.
    Fault("drive-contents", "delay", 6000);
    const auto start = std::chrono::steady_clock::now();
    const TAVPLMCSACommandResult result = Create(UploadRequest());
    EXPECT_TRUE(FAILED(result.result));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST_F(PackageDriveTest, BadDriveRequestsFailBeforeAnythingIsSent) {
    // No folder id, and a drive file that does not exist.
    nlohmann::json info = PackageInfo(m_files);
    info["fileinfo"] = nlohmann::json::object();
    const TAVPLMCSACommandResult noFolder = Create(CreateRequest(info));
    EXPECT_TRUE(FAILED(noFolder.result));
    EXPECT_TRUE(Contains(Trace(), "DriveDirectoryID is NULL"));
    EXPECT_EQ(SimCounts()["endpoints"].value("drive-login", 0), 0);

    const TAVPLMCSACommandResult unknown = ReadFromDrive("DF-unknown");
    EXPECT_TRUE(FAILED(unknown.result));
    EXPECT_TRUE(Snapshot(m_read).empty());
}

} // namespace
