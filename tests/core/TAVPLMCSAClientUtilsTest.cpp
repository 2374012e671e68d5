/*
 * Checks the text helpers of the client: transaction identifiers, percent-encoding, and the
 * message catalog with its key format, default texts and file loading. One table drives encoding
 * and decoding in both directions, while a second feeds the decoder malformed input. The catalog
 * test builds on its own state, looking a key up before and after its text is set and then under
 * another catalog name.
 */
#include "core/TAVPLMCSAClientUtils.h"
#include "core/KORMessageCatalog.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TAVPLMCSAClientUtils, TransactionIdentifiersAreUniqueHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const KORUnicodeString uid = TAVPLMCSAClientUtils::GenerateTransactionUID();
        ASSERT_EQ(uid.Length(), 32u);
        EXPECT_EQ(uid.str().find_first_not_of("0123456789abcdef"), std::string::npos) << uid.str();
        // insert reports false for a value already in the set, which is how a repeated identifier
        // is noticed.
        EXPECT_TRUE(seen.insert(uid.str()).second);
    }
}

TEST(TAVPLMCSAClientUtils, EncodeAndDecode) {
    const struct {
        std::string plain;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"a b&c=d/e?f#g", "a%20b%26c%3Dd%2Fe%3Ff%23g"},
        {"T1+x", "T1%2Bx"},
        {"\u00C4\u20AC", "%C3%84%E2%82%AC"},
        {"\r\n", "%0D%0A"},
    };
    // Characters outside ASCII are escaped byte by byte in UTF-8 with upper-case digits: U+20AC
    // becomes the three bytes %E2%82%AC.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(TAVPLMCSAClientUtils::EncodeString(c.plain), c.encoded);
        EXPECT_EQ(TAVPLMCSAClientUtils::DecodeString(c.encoded), c.plain);
    }
    // Broken escapes are kept as they are; '+' stays '+'.
    const struct {
        const char* in;
        const char* out;
    } decoded[] = {{"%", "%"},     {"%4", "%4"},     {"%zz", "%zz"}, {"100%", "100%"},
                   {"a+b", "a+b"}, {"%41%4", "A%4"}, {"%%41", "%A"}};
    // In "%%41" the first percent sign has no two hex digits after it, so it is kept and decoding
    // resumes at the next character, giving "%A".
    for (const auto& d : decoded) {
        SCOPED_TRACE(d.in);
        EXPECT_EQ(TAVPLMCSAClientUtils::DecodeString(d.in), d.out);
    }
}

TEST(KORMessageCatalog, KeysTextsAndDefaults) {
    const KORUnicodeString key =
        KORMessageCatalog::MakeKey("TAVXPLMCSACheckinExCmdHdlr", true, "OMRA0011210650");
    EXPECT_EQ(key, "TAVXPLMCSACheckinExCmdHdlr.Error.OMRA0011210650");
    EXPECT_EQ(KORMessageCatalog::MakeKey("TAVXPLMCSALogoutCmdHdlr", false, "OMRA0000000001"),
              "TAVXPLMCSALogoutCmdHdlr.Message.OMRA0000000001");

    EXPECT_EQ(KORMessageCatalog::GetMessage("PLMCSATestCatalog", key, "English default"),
              "English default");
    KORMessageCatalog::SetMessage("PLMCSATestCatalog", key, "Eingecheckt");
    EXPECT_EQ(KORMessageCatalog::GetMessage("PLMCSATestCatalog", key, "English default"),
              "Eingecheckt");
    EXPECT_EQ(KORMessageCatalog::GetMessage("PLMCSAOtherCatalog", key, "English default"),
              "English default");

    TestTempDir dir;
    ASSERT_TRUE(dir.IsValid());
    TestTempDir::WriteText(dir.Path("messages.txt"),
                           "# comment=ignored\n\n A.Message.OMRA1 = First text \n"
                           "no separator line\nB.Error.OMRA2=x=y\n");
    // Comments, empty lines and lines without a separator are skipped without failing the load.
    // Blanks around key and text are dropped, and only the first '=' separates, so
    // "B.Error.OMRA2=x=y" yields "x=y".
    EXPECT_EQ(KORMessageCatalog::LoadFile("PLMCSAFileCatalog", dir.Path("messages.txt")), S_OK);
    EXPECT_EQ(KORMessageCatalog::GetMessage("PLMCSAFileCatalog", "A.Message.OMRA1", "-"),
              "First text");
    EXPECT_EQ(KORMessageCatalog::GetMessage("PLMCSAFileCatalog", "B.Error.OMRA2", "-"), "x=y");
    // Getting the default back proves that the comment line was not stored as a key, although it
    // contains a '='.
    EXPECT_EQ(KORMessageCatalog::GetMessage("PLMCSAFileCatalog", "# comment", "-"), "-");
    EXPECT_LT(KORMessageCatalog::LoadFile("PLMCSAFileCatalog", dir.Path("missing.txt")), 0);
}

} // namespace
