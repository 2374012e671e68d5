// The package commands through the connector executable, each in a fresh process
// ("plmcsa-connector run"), as an integration without a running connector would send them:
// no log-in is needed to make or read a local package.
#include "PackageFixture.h"
#include "support/ChildProcess.h"

#include <fstream>

namespace {

class PackageRunTest : public PackageFixture {
protected:
    CommandOutcome Connector(const std::string& command, const std::string& xml) {
        const auto folder = m_dir / ("run-" + command);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Request.xml") << xml;
        return ChildProcess::Run({PLMCSA_CONNECTOR_PATH, "--config",
                                  (m_dir / "connector.conf").string(), "--plugin",
                                  PLMCSA_PLUGIN_PATH, "--integration", "KESTREL", "--trace", "off",
                                  "run", command, (folder / "Request.xml").string()},
                                 std::chrono::seconds(60));
    }
};

TEST_F(PackageRunTest, APackageIsMadeAndReadInFreshProcesses) {
    const CommandOutcome created =
        Connector("createExchangePackage", CreateRequest(PackageInfo(m_files)));
    ASSERT_EQ(created.exitStatus, 0) << created.out << created.err;
    EXPECT_TRUE(Contains(created.out, "<info>" + (m_out / "pump.zip").string() + "</info>"))
        << created.out;
    // The response on stdout (with a line end) is Response.xml beside the request.
    EXPECT_EQ(ReadFile(m_dir / "run-createExchangePackage" / "Response.xml") + "\n", created.out);

    const CommandOutcome read =
        Connector("readExchangePackage", "<request cname=\"readExchangePackage\" targetdir=\"" +
                                             m_read.string() + "\" dirname=\"" + m_out.string() +
                                             "\" filename=\"pump.zip\"/>");
    ASSERT_EQ(read.exitStatus, 0) << read.out << read.err;
    EXPECT_TRUE(Contains(read.out, "exportpkgdir=\"" + (m_read / "pump").string() + "\""));
    for (const PackageFile& file : m_files) {
        EXPECT_EQ(ReadFile(m_read / "pump" / file.relative), ReadFile(m_src / file.relative));
    }
}

TEST_F(PackageRunTest, AFailedCommandEndsWithANonZeroStatusAndTheFailureResponse) {
    const CommandOutcome outcome =
        Connector("readExchangePackage", "<request cname=\"readExchangePackage\" targetdir=\"" +
                                             m_read.string() + "\" dirname=\"" + m_out.string() +
                                             "\" filename=\"missing.zip\"/>");
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_TRUE(Contains(outcome.out, "result=\"failure\"")) << outcome.out;
    EXPECT_TRUE(Snapshot(m_read).empty());
}

} // namespace
