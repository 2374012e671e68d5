// Check-in with the local setting "MCADInteg-UseZipInCADFileOperations": the files travel as
// the one zip part, the simulator unpacks it, and the objects get the files' bytes.
#include "CheckinFixture.h"

namespace {

class CheckinZipTest : public CheckinFixture {};

TEST_F(CheckinZipTest, WithTheZipSettingTheFilesTravelAsOneZipAndArriveWhole) {
    StartHost({"--job-timeout", "5"});
    SimPost("/sim/config", R"({"localconfig":{"MCADInteg-UseZipInCADFileOperations":"true"}})");
    const TAVPLMCSACommandResult login = Login();
    ASSERT_EQ(login.result, S_OK) << login.responseText.str();

    const TAVPLMCSACommandResult result = Checkin(AssemblyRequest());
    ASSERT_EQ(result.result, S_OK) << result.problem.str() << result.responseText.str();
    const nlohmann::json state = SimState();
    EXPECT_EQ(Endpoint(state, "fcs-upload"), 1);
    EXPECT_EQ(Endpoint(state, "fcs-upload-zip"), 1);
    for (const CadFile& file : m_files) {
        const nlohmann::json object = Object(state, file.cadid);
        ASSERT_FALSE(object.is_null()) << file.cadid;
        EXPECT_EQ(object["md5"], Md5(m_cad / file.filename)) << file.cadid;
    }
}

TEST_F(CheckinZipTest, WithoutTheZipSettingTheFilesTravelPlain) {
    StartAndLogin();
    ASSERT_EQ(Checkin(AssemblyRequest()).result, S_OK);
    const nlohmann::json state = SimState();
    EXPECT_EQ(Endpoint(state, "fcs-upload"), 1);
    EXPECT_EQ(Endpoint(state, "fcs-upload-zip"), 0);
}

} // namespace
