/*
 * Tests the two wrapper calls that work from plain arguments instead of tickets: a checkin, which
 * uploads files and hands back the server's answer as text, and a checkout, which downloads files
 * into a directory. Both run against a test server whose mode and file table each test sets first.
 * Failures are looked for in the returned code, in the cache entry of the matching direction, and
 * in what is left in the directory. A failed checkout has to leave an existing file as it was.
 */
#include "fcs/TAVPLMCSAFCSClientWrapper.h"
#include "FcsTestServer.h"
#include "core/TAVPLMCSACache.h"
#include "fcs/TAVPLMCSAFCSError.h"
#include "fcs/TAVPLMCSAFCSReceipt.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

namespace {

class FcsWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        ASSERT_TRUE(fcs.IsRunning());
        // Checkin and checkout record their errors under separate keys, and both outlast a single
        // test, so both are removed.
        TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckinKey);
        TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckoutKey);
    }

    TestTempDir dir;
    FcsTestServer fcs;
};

TEST_F(FcsWrapperTest, CheckinUploadsAndHandsBackTheAnswer) {
    TestTempDir::WriteText(dir.Path("local-a.prt"), "alpha");
    KORUnicodeString answer;
    // The local file and the stored name differ on purpose. The upload reads "local-a.prt", but
    // the server and the digest in the answer must know it as "a.prt".
    ASSERT_EQ(S_OK, TAVPLMCSAFCSClientWrapper::WrapperCheckin(
                        fcs.Url("/fcs/upload"), "FCS-WRAP-TICKET-1",
                        KORStringList{KORUnicodeString(dir.Path("local-a.prt"))},
                        KORStringList{"a.prt"}, answer));
    TAVPLMCSAFCSReceipt receipt;
    // The answer is the server's page as received, so the caller parses it to get at the receipt
    // and the digests.
    receipt.Parse(answer.view());
    EXPECT_TRUE(receipt.HasReceipt());
    EXPECT_EQ(TestMd5::OfText("alpha"), receipt.GetMd5("a.prt"));
    const auto uploads = fcs.Uploads();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("FCS-WRAP-TICKET-1", uploads[0].ticket);
    ASSERT_EQ(1u, uploads[0].files.size());
    EXPECT_EQ("a.prt", uploads[0].files[0].first);
}

TEST_F(FcsWrapperTest, CheckinFailuresSetTheError) {
    KORUnicodeString answer;
    EXPECT_EQ(E_FAIL, TAVPLMCSAFCSClientWrapper::WrapperCheckin(
                          fcs.Url("/fcs/upload"), "FCS-WRAP-TICKET-2",
                          KORStringList{KORUnicodeString(dir.Path("missing.prt"))},
                          KORStringList{"missing.prt"}, answer));
    EXPECT_TRUE(TAVPLMCSACache::IsKeyPresentInCache(TAVPLMCSAFCSError::CheckinKey));
    TestTempDir::WriteText(dir.Path("b.prt"), "b");
    // Set only now, so that the first failure comes from the missing file and the second from the
    // server.
    fcs.mode = FcsTestServer::Mode::Http500;
    EXPECT_EQ(E_FAIL, TAVPLMCSAFCSClientWrapper::WrapperCheckin(
                          fcs.Url("/fcs/upload"), "FCS-WRAP-TICKET-3",
                          KORStringList{KORUnicodeString(dir.Path("b.prt"))},
                          KORStringList{"b.prt"}, answer));
    // The same variable went through both failed calls and must still be empty, so callers can't
    // mistake an error page for an answer.
    EXPECT_TRUE(answer.IsEmpty());
    // The second call's cause replaces the first one's, which was about a missing file.
    EXPECT_TRUE(TAVPLMCSAFCSError::GetRecordedCause(TAVPLMCSAFCSError::CheckinKey).Contains("500"));
}

TEST_F(FcsWrapperTest, CheckoutWritesTheFileAtomically) {
    fcs.files[""] = std::string(200000, 'd');
    ASSERT_EQ(S_OK,
              TAVPLMCSAFCSClientWrapper::WrapperCheckout("JOB TICKET&1", fcs.Url("/fcs/download"),
                                                         dir.Path(), KORStringList{"part.prt"}));
    EXPECT_EQ(std::string(200000, 'd'), TestTempDir::ReadText(dir.Path("part.prt")));
    EXPECT_EQ("JOB TICKET&1", fcs.lastDownloadTicket);
    // Only the finished file may be in the directory, with no temporary one beside it.
    EXPECT_EQ(std::vector<std::string>{"part.prt"}, dir.List());
}

TEST_F(FcsWrapperTest, CheckoutOfSeveralFilesNamesEach) {
    fcs.files["a.prt"] = "first";
    fcs.files["b.prt"] = "second";
    // With two names the server has to be told which file is wanted each time, or both targets
    // could receive the same content.
    ASSERT_EQ(S_OK, TAVPLMCSAFCSClientWrapper::WrapperCheckout("JOB-2", fcs.Url("/fcs/download"),
                                                               dir.Path(),
                                                               KORStringList{"a.prt", "b.prt"}));
    EXPECT_EQ("first", TestTempDir::ReadText(dir.Path("a.prt")));
    EXPECT_EQ("second", TestTempDir::ReadText(dir.Path("b.prt")));
}

TEST_F(FcsWrapperTest, FailedCheckoutLeavesTheOldFileAndNoPartial) {
    TestTempDir::WriteText(dir.Path("part.prt"), "old content");
    fcs.files[""] = std::string(300000, 'n');
    // The two modes fail in different ways, by a lost connection and by an error status. In both
    // the old file must keep its content and no partial file may remain.
    for (auto mode : {FcsTestServer::Mode::Drop, FcsTestServer::Mode::Http500}) {
        fcs.mode = mode;
        EXPECT_EQ(E_FAIL,
                  TAVPLMCSAFCSClientWrapper::WrapperCheckout(
                      "JOB-3", fcs.Url("/fcs/download"), dir.Path(), KORStringList{"part.prt"}));
        EXPECT_TRUE(TAVPLMCSACache::IsKeyPresentInCache(TAVPLMCSAFCSError::CheckoutKey));
        EXPECT_EQ("old content", TestTempDir::ReadText(dir.Path("part.prt")));
        EXPECT_EQ(std::vector<std::string>{"part.prt"}, dir.List());
    }
    // A third kind of failure: the server works again but has no content to give. The mode has to
    // be reset, or the previous error would hide this case.
    fcs.files.clear();
    fcs.mode = FcsTestServer::Mode::Good;
    EXPECT_EQ(E_FAIL,
              TAVPLMCSAFCSClientWrapper::WrapperCheckout("JOB-4", fcs.Url("/fcs/download"),
                                                         dir.Path(), KORStringList{"part.prt"}));
    EXPECT_EQ("old content", TestTempDir::ReadText(dir.Path("part.prt")));
    EXPECT_EQ(std::vector<std::string>{"part.prt"}, dir.List());
}

TEST_F(FcsWrapperTest, CheckoutRefusesUnsafeNames) {
    EXPECT_EQ(E_INVALIDARG,
              TAVPLMCSAFCSClientWrapper::WrapperCheckout(
                  "JOB-5", fcs.Url("/fcs/download"), dir.Path(), KORStringList{"../escape.prt"}));
    EXPECT_TRUE(dir.List().empty());
}

} // namespace
