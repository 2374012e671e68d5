// The exported compatibility check of an installation: succeeds only for an installation
// whose statement file is where it belongs and is well-formed, and says so in the trace.
#include "compat/TAVXPLMCSAClientTestHelper.h"
#include "support/TestTempDir.h"
#include "support/TestText.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr const char* kFolders = "reffiles/OMRAUPSCompatibility";
constexpr const char* kFile = "OMRAClient_Compatibility_Info.xml";

// Gives a test a temporary directory of its own; Install builds an installation in it, and Check
// runs the compatibility check on a folder, handing back the result code and the trace written
// meanwhile.
class CompatibilityInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.IsValid()); }

    // An installation folder holding `content` as its statement file at `relative`.
    std::string Install(const std::string& content,
                        const std::string& relative = std::string(kFolders) + "/" + kFile) {
        const std::filesystem::path file = std::filesystem::path(m_dir.Path("install")) / relative;
        // The target may be nested or lie directly in the installation folder, so the parent
        // folders are made from the file path itself. What is returned is the root of the
        // installation, not the file's own folder.
        std::filesystem::create_directories(file.parent_path());
        TestTempDir::WriteText(file.string(), content);
        return m_dir.Path("install");
    }

    HRESULT Check(const std::string& folder, std::string& trace) {
        // Capturing starts before the helper is created, so that whatever it traces lands in this
        // capture.
        TraceCapture capture;
        KORUnicodeString installFolder(folder);
        TAVXPLMCSAClientTestHelper helper;
        const HRESULT hr = helper.ExecuteCompatibilityInfoTest(installFolder);
        trace = capture.Take();
        EXPECT_EQ(installFolder.str(), folder); // taken by reference, left as it was
        return hr;
    }

    TestTempDir m_dir;
};

TEST_F(CompatibilityInfoTest, TheShippedInstallationPasses) {
    std::string trace;
    EXPECT_EQ(Check(std::string(PLMCSA_EXAMPLES_DIR) + "/install", trace), S_OK);
    EXPECT_TRUE(Contains(trace, "Compatibility Info Successful")) << trace;
    // The trace also carries the file's own text; the tag is left open in the search because
    // attributes may follow.
    EXPECT_TRUE(Contains(trace, "<clientcompatibility")) << trace;
}

TEST_F(CompatibilityInfoTest, AWellFormedFileOfAnyShapePasses) {
    // No schema is checked: any well-formed document will do.
    std::string trace;
    EXPECT_EQ(Check(Install("<?xml version=\"1.0\"?>\n<!-- note -->\n<anything x=\"1\"><y/>"
                            "</anything>\n"),
                    trace),
              S_OK);
    EXPECT_TRUE(Contains(trace, "Compatibility Info Successful")) << trace;
    EXPECT_TRUE(Contains(trace, "<anything")) << trace;
}

TEST_F(CompatibilityInfoTest, AMissingFileFailsNamingThePath) {
    const struct {
        const char* name;
        std::string relative; // where the file lies instead, empty for nowhere
    } cases[] = {
        {"no file at all", ""},
        {"directly in reffiles", std::string("reffiles/") + kFile},
        {"in the installation folder", kFile},
        {"another name", std::string(kFolders) + "/omraclient_compatibility_info.xml"},
    };
    // The last case differs from kFile only in letter case, so the name has to match exactly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one install folder, so it is emptied first; otherwise the file of the
        // previous case would still lie there.
        std::filesystem::remove_all(m_dir.Path("install"));
        std::filesystem::create_directories(m_dir.Path("install"));
        const std::string folder =
            c.relative.empty() ? m_dir.Path("install") : Install("<ok/>", c.relative);
        std::string trace;
        EXPECT_EQ(Check(folder, trace), E_FAIL);
        // The path in the message is the expected place under the folder, not the place where this
        // case put its file.
        EXPECT_TRUE(Contains(
            trace, " Error : OMRAClient_Compatibility_Info.xml does not exist at : " + folder +
                       "/" + kFolders + "/" + kFile))
            << trace;
        EXPECT_TRUE(Contains(trace, "Compatibility Info failed")) << trace;
        EXPECT_FALSE(Contains(trace, "Compatibility Info Successful")) << trace;
    }
}

TEST_F(CompatibilityInfoTest, AFileThatIsNotWellFormedFails) {
    // Covers an empty file, an element never closed, plain text, a wrong end tag and crossed
    // elements. Each round writes to the same correct path, so a failure comes from the content
    // and not from the place.
    for (const char* content : {"", "<open>", "not xml at all", "<a></b>", "<a><b></a>"}) {
        SCOPED_TRACE(content);
        std::string trace;
        EXPECT_EQ(Check(Install(content), trace), E_FAIL);
        EXPECT_TRUE(Contains(trace, "Compatibility Info failed")) << trace;
    }
}

} // namespace
