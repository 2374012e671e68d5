/*
 * Checks reading an MD5 value from hex text, writing it back and comparing it with text. Each row
 * of the table is read into a hash that already holds another value, so a refused text can be seen
 * to leave that value alone.
 */
#include "core/TAVPLMCSAMD5Hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::string_view kHex = "d41d8cd98f00b204e9800998ecf8427e";

TEST(TAVPLMCSAMD5HashTest, ReadsHexOfEitherCaseBetweenBlanksAndWritesItLowerCase) {
    const struct {
        std::string text;
        bool read;
    } cases[] = {
        {std::string(kHex), true},
        {"D41D8CD98F00B204E9800998ECF8427E", true},
        {" \t" + std::string(kHex) + "\r\n", true},
        {"", false},
        {"   ", false},
        {std::string(kHex.substr(1)), false},         // 31 digits
        {std::string(kHex) + "0", false},             // 33 digits
        {"g41d8cd98f00b204e9800998ecf8427e", false},  // not a digit
        {"d41d8cd98f00b204 e9800998ecf8427e", false}, // a blank inside
        {std::string("d41d8cd98f00b204\0"
                     "9800998ecf8427e",
                     32),
         false},
    };
    // The last row gives its length explicitly so that the zero byte stays inside the text: 16 + 1
    // + 15 = 32 characters. The length is right, so the zero byte itself must cause the refusal.
    for (const auto& c : cases) {
        TAVPLMCSAMD5Hash hash;
        ASSERT_TRUE(TAVPLMCSAMD5Hash::FromHex("0123456789abcdef0123456789ABCDEF", hash));
        const TAVPLMCSAMD5Hash before = hash;
        EXPECT_EQ(TAVPLMCSAMD5Hash::FromHex(c.text, hash), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(hash.ToHex(), kHex) << c.text;
            EXPECT_TRUE(hash.Matches(c.text)) << c.text;
            EXPECT_FALSE(before == hash);
        } else {
            EXPECT_EQ(hash, before) << c.text; // unchanged
            EXPECT_FALSE(hash.Matches(c.text)) << c.text;
        }
    }
    TAVPLMCSAMD5Hash hash;
    ASSERT_TRUE(TAVPLMCSAMD5Hash::FromHex(kHex, hash));
    // Differs from kHex in the last digit only.
    EXPECT_FALSE(hash.Matches("d41d8cd98f00b204e9800998ecf8427f"));
    EXPECT_EQ(TAVPLMCSAMD5Hash().ToHex(), std::string(32, '0'));
}

} // namespace
