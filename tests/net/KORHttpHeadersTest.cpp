/*
 * Checks how a header list treats names and repeats: names match whatever their case, Add keeps
 * earlier values beside the new one, Set replaces them, and a refused value stays on record until
 * Clear.
 */
#include "net/KORHttpHeaders.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpHeadersTest, CaseInsensitiveMultiValued) {
    KORHttpHeaders headers;
    ASSERT_EQ(headers.Add("Set-Cookie", "a=1"), S_OK);
    ASSERT_EQ(headers.Add("set-cookie", "b=2"), S_OK);
    ASSERT_EQ(headers.Add("X-Empty", ""), S_OK);
    EXPECT_EQ(headers.Get("SET-COOKIE"), "a=1");
    EXPECT_EQ(headers.GetAll("Set-Cookie"), (KORStringList{"a=1", "b=2"}));
    EXPECT_TRUE(headers.Contains("x-empty"));
    EXPECT_FALSE(headers.Contains("x-other"));
    EXPECT_EQ(headers.Get("x-other"), "");
    ASSERT_EQ(headers.Set("SET-COOKIE", "c=3"), S_OK);
    EXPECT_EQ(headers.GetAll("set-cookie"), (KORStringList{"c=3"}));
    EXPECT_EQ(headers.Remove("set-cookie"), 1u);
    // X-Empty is what remains, since a field with an empty value still counts.
    EXPECT_EQ(headers.Size(), 1u);
    EXPECT_FALSE(headers.HasRefused());
    EXPECT_EQ(headers.Set("X", "a\rb"), E_INVALIDARG);
    EXPECT_TRUE(headers.HasRefused());
    headers.Clear();
    EXPECT_FALSE(headers.HasRefused());
}

} // namespace
