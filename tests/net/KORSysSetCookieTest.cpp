/*
 * Exercises a process-wide cookie store through its static calls: Capture parses a Set-Cookie
 * field received from a host and request path, Set stores a pair directly, and HeaderFor builds
 * the Cookie header value for a host, path and secure flag. The store is shared state with no
 * instance, so the fixture empties it before and after each test to keep cookies from leaking
 * between them. Capture's return value tells a field that was acted on, deletions included (S_OK),
 * from one that was ignored (S_FALSE).
 */
#include "net/KORSysSetCookie.h"
#include "core/KORSecretMasker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class SysSetCookieTest : public ::testing::Test {
protected:
    void SetUp() override { KORSysSetCookie::Clear(); }
    void TearDown() override { KORSysSetCookie::Clear(); }
};

TEST_F(SysSetCookieTest, HostOnlyCookieGoesToItsHostOnly) {
    ASSERT_EQ(KORSysSetCookie::Capture("PLMSESSION=abc123; Path=/", "plm.example.com", "/login"),
              S_OK);
    // Without a Domain attribute the cookie is bound to the exact host, compared without regard to
    // case, so neither a sibling nor a subdomain receives it.
    EXPECT_EQ(KORSysSetCookie::HeaderFor("plm.example.com", "/x", false), "PLMSESSION=abc123");
    EXPECT_EQ(KORSysSetCookie::HeaderFor("PLM.Example.COM", "/x", false), "PLMSESSION=abc123");
    EXPECT_EQ(KORSysSetCookie::HeaderFor("other.example.com", "/x", false), "");
    EXPECT_EQ(KORSysSetCookie::HeaderFor("a.plm.example.com", "/x", false), "");
}

TEST_F(SysSetCookieTest, DomainCookieCoversSubdomainsAndForeignDomainsAreRefused) {
    ASSERT_EQ(KORSysSetCookie::Capture("CASTGC=tgt-1; Domain=.example.com; Path=/",
                                       "cas.example.com", "/"),
              S_OK);
    EXPECT_EQ(KORSysSetCookie::HeaderFor("plm.example.com", "/", false), "CASTGC=tgt-1");
    EXPECT_EQ(KORSysSetCookie::HeaderFor("example.com", "/", false), "CASTGC=tgt-1");
    // "badexample.com" ends with the text "example.com" but not at a dot, so a plain suffix
    // comparison would leak the cookie to it.
    EXPECT_EQ(KORSysSetCookie::HeaderFor("badexample.com", "/", false), "");
    // A host may set cookies only for a domain it belongs to, and cas.example.com is not below
    // other.org.
    EXPECT_EQ(KORSysSetCookie::Capture("EVIL=1; Domain=other.org", "cas.example.com", "/"),
              S_FALSE);
    EXPECT_FALSE(KORSysSetCookie::Contains("EVIL"));
}

TEST_F(SysSetCookieTest, PathAndSecureAreMatched) {
    ASSERT_EQ(KORSysSetCookie::Capture("A=1; Path=/plmcsa", "h", "/"), S_OK);
    ASSERT_EQ(KORSysSetCookie::Capture("B=2; Path=/; Secure", "h", "/"), S_OK);
    // Default path: the folder of the request path.
    ASSERT_EQ(KORSysSetCookie::Capture("C=3", "h", "/fcs/upload"), S_OK);
    // This path lies below both "/plmcsa" and "/", and the true flag admits the Secure cookie B. C
    // is left out because its default folder is "/fcs".
    EXPECT_EQ(KORSysSetCookie::HeaderFor("h", "/plmcsa/command/x", true), "A=1; B=2");
    EXPECT_EQ(KORSysSetCookie::HeaderFor("h", "/plmcsa", false), "A=1");
    // A path matches only at a slash, so A is not sent to "/plmcsax". B's path would match, but B
    // is withheld because the flag is false.
    EXPECT_EQ(KORSysSetCookie::HeaderFor("h", "/plmcsax", false), "");
    EXPECT_EQ(KORSysSetCookie::HeaderFor("h", "/fcs/download", false), "C=3");
}

TEST_F(SysSetCookieTest, ExpiredOrZeroMaxAgeDeletes) {
    ASSERT_EQ(KORSysSetCookie::Set("PLMSESSION", "s1", "h"), S_OK);
    // The deletion must hit the entry that Set stored without naming a path, so both have to
    // resolve to the same one.
    ASSERT_EQ(KORSysSetCookie::Capture("PLMSESSION=; Max-Age=0; Path=/", "h", "/"), S_OK);
    EXPECT_FALSE(KORSysSetCookie::Contains("PLMSESSION"));

    ASSERT_EQ(KORSysSetCookie::Capture("X=1; Path=/", "h", "/"), S_OK);
    ASSERT_EQ(
        KORSysSetCookie::Capture("X=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Path=/", "h", "/"),
        S_OK);
    EXPECT_FALSE(KORSysSetCookie::Contains("X"));

    // Max-Age wins over Expires.
    ASSERT_EQ(KORSysSetCookie::Capture(
                  "Y=2; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=3600; Path=/", "h", "/"),
              S_OK);
    EXPECT_EQ(KORSysSetCookie::Get("Y"), "2");
    ASSERT_EQ(KORSysSetCookie::Capture("Y=3; Expires=Fri, 01 Jan 2100 00:00:00 GMT", "h", "/"),
              S_OK);
    EXPECT_EQ(KORSysSetCookie::Get("Y"), "3");
}

TEST_F(SysSetCookieTest, SetGetRemoveClear) {
    ASSERT_EQ(KORSysSetCookie::Set("A", "value-one", "h1"), S_OK);
    ASSERT_EQ(KORSysSetCookie::Set("A", "value-two", "h2"), S_OK);
    EXPECT_EQ(KORSysSetCookie::Count(), 2u);
    EXPECT_EQ(KORSysSetCookie::Get("A"), "value-two");
    EXPECT_EQ(KORSysSetCookie::Get("A", "h1"), "value-one");
    EXPECT_EQ(KORSysSetCookie::Get("A", "h3"), "");
    // The same name and host replace the stored value instead of adding an entry, so the count
    // stays at 2.
    ASSERT_EQ(KORSysSetCookie::Set("A", "value-three", "h1"), S_OK);
    EXPECT_EQ(KORSysSetCookie::Count(), 2u);
    EXPECT_EQ(KORSysSetCookie::Get("A", "h1"), "value-three");
    // Every host when none is named.
    ASSERT_EQ(KORSysSetCookie::Set("G", "global-value", ""), S_OK);
    EXPECT_EQ(KORSysSetCookie::HeaderFor("anything", "/", false), "G=global-value");
    // Without a host, Remove drops the name for all hosts: two A entries and one G leave a count
    // of 1.
    EXPECT_EQ(KORSysSetCookie::Remove("A"), S_OK);
    EXPECT_EQ(KORSysSetCookie::Count(), 1u);
    KORSysSetCookie::Clear();
    EXPECT_EQ(KORSysSetCookie::Count(), 0u);
    EXPECT_EQ(KORSysSetCookie::Set("", "v", "h"), E_INVALIDARG);
    EXPECT_EQ(KORSysSetCookie::Set("a b", "v", "h"), E_INVALIDARG);
    EXPECT_EQ(KORSysSetCookie::Set("a", "v;w", "h"), E_INVALIDARG);
}

TEST_F(SysSetCookieTest, ValuesAreRegisteredAsSecrets) {
    ASSERT_EQ(KORSysSetCookie::Capture("PLMSESSION=masked-by-capture-1; Path=/", "h", "/"), S_OK);
    ASSERT_EQ(KORSysSetCookie::Set("OTHER", "masked-by-set-2", "h"), S_OK);
    std::string text = "a masked-by-capture-1 b masked-by-set-2 c";
    KORSecretMasker::Apply(text);
    EXPECT_EQ(text.find("masked-by-capture-1"), std::string::npos) << text;
    EXPECT_EQ(text.find("masked-by-set-2"), std::string::npos) << text;
}

TEST_F(SysSetCookieTest, MalformedFieldsAreIgnored) {
    EXPECT_EQ(KORSysSetCookie::Capture("novalue", "h", "/"), S_FALSE);
    EXPECT_EQ(KORSysSetCookie::Capture("=v", "h", "/"), S_FALSE);
    // The explicit length 5 keeps the embedded NUL; built from the bare literal, the string would
    // end at "A=b" and be a valid cookie.
    EXPECT_EQ(KORSysSetCookie::Capture(std::string("A=b\0c", 5), "h", "/"), S_FALSE);
    // Capture needs a host to bind the cookie to, whereas Set takes an empty host to mean every
    // host.
    EXPECT_EQ(KORSysSetCookie::Capture("A=b", "", "/"), S_FALSE);
    EXPECT_EQ(KORSysSetCookie::Count(), 0u);
}

TEST_F(SysSetCookieTest, ThreadSafe) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 200; ++i) {
                // Each thread writes its own name, so a Get straight after Capture must return the
                // value just stored. That makes the totals exact: 4 threads x 200 rounds = 800
                // hits, and 4 names leave 4 cookies.
                const std::string name = "C" + std::to_string(t);
                const std::string value = "v" + std::to_string(t) + "-" + std::to_string(i);
                KORSysSetCookie::Capture(name + "=" + value + "; Path=/", "h", "/");
                if (KORSysSetCookie::Get(name).str() == value) {
                    ++good;
                }
                // The result is dropped; the call is there to read across all threads' cookies
                // while they are being replaced.
                KORSysSetCookie::HeaderFor("h", "/", false);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good.load(), 800);
    EXPECT_EQ(KORSysSetCookie::Count(), 4u);
}

} // namespace
