/*
 * Checks the MD5 digest class against fixed hex digests, with the text given whole or byte by
 * byte. It also fixes the order of calls: Begin, any number of Updates, then Finish, after which a
 * new Begin is needed.
 */
#include "hash/TAVPLMCSAMD5Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Digest(const std::string& text) {
    TAVPLMCSAMD5Digest digest;
    KORUnicodeString hex;
    if (FAILED(digest.Begin()) || FAILED(digest.Update(text.data(), text.size())) ||
        FAILED(digest.Finish(hex))) {
        return "failed";
    }
    return hex.str();
}

} // namespace

TEST(TAVPLMCSAMD5Digest, KnownVectors) {
    EXPECT_EQ(Digest(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(Digest("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Digest("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Digest("The quick brown fox jumps over the lazy dog"),
              "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(TAVPLMCSAMD5Digest, PiecesGiveTheSameDigestAsTheWhole) {
    TAVPLMCSAMD5Digest digest;
    ASSERT_TRUE(digest.IsValid());
    const std::string text = "The quick brown fox jumps over the lazy dog";
    ASSERT_EQ(digest.Begin(), S_OK);
    // 43 updates of one byte stay below MD5's 64-byte block, so the digest has to keep partial
    // input between calls.
    for (char c : text) {
        ASSERT_EQ(digest.Update(&c, 1), S_OK);
    }
    KORUnicodeString hex;
    ASSERT_EQ(digest.Finish(hex), S_OK);
    EXPECT_EQ(hex, "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(TAVPLMCSAMD5Digest, IsReusableAndRefusesUseWithoutBegin) {
    TAVPLMCSAMD5Digest digest;
    KORUnicodeString hex;
    EXPECT_EQ(digest.Update("x", 1), E_UNEXPECTED);
    EXPECT_EQ(digest.Finish(hex), E_UNEXPECTED);
    ASSERT_EQ(digest.Begin(), S_OK);
    ASSERT_EQ(digest.Update("abc", 3), S_OK);
    ASSERT_EQ(digest.Finish(hex), S_OK);
    // The first Finish closed the run, so a second is refused and does not repeat the old digest.
    EXPECT_EQ(digest.Finish(hex), E_UNEXPECTED);
    ASSERT_EQ(digest.Begin(), S_OK);
    // With no Update the result is the digest of empty input, which shows that nothing of "abc"
    // survived Begin.
    ASSERT_EQ(digest.Finish(hex), S_OK);
    EXPECT_EQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
}
