/*
 * Checks the text class on bytes that are meant as UTF-8: comparison with three outcomes, case
 * mapping, number parsing and small helpers. Comparison runs from tables through one shared
 * function, which also swaps the operands and asks EqualsIgnoreCase. Much of the data is malformed
 * UTF-8, which must neither match other text nor be altered by case mapping.
 */
#include "core/KORUnicodeString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int kDifferent = KORUnicodeString::Different;
constexpr int kEqual = KORUnicodeString::EqualIgnoringCase;
constexpr int kIdentical = KORUnicodeString::Identical;

struct CompareCase {
    const char* what;
    std::string a;
    std::string b;
    int expected;
};

// Each row is checked in three ways, so a row needs to be listed in one order only.
void ExpectCompare(const CompareCase& c) {
    SCOPED_TRACE(c.what);
    const KORUnicodeString a(c.a);
    const KORUnicodeString b(c.b);
    EXPECT_EQ(a.Compare(b), c.expected);
    // The outcome does not depend on the order of the operands.
    EXPECT_EQ(b.Compare(a), c.expected);
    // Identical texts also count as equal without regard to case; only kDifferent gives false.
    EXPECT_EQ(a.EqualsIgnoreCase(b.view()), c.expected != kDifferent);
}

TEST(KORUnicodeString, CompareOutcomes) {
    const CompareCase cases[] = {
        {"empty texts", "", "", kIdentical},
        {"empty against a letter", "", "a", kDifferent},
        {"ASCII identical", "checkinEx", "checkinEx", kIdentical},
        {"ASCII case", "checkinEx", "CHECKINEX", kEqual},
        {"ASCII other letter", "checkinEx", "checkinEy", kDifferent},
        {"ASCII digits and marks are no letters", "a-1_b.prt", "A-1_B.PRT", kEqual},
        {"'@' and '`' are not case pairs of letters", "@[", "`{", kDifferent},
        {"longer text", "ping", "pingX", kDifferent},
        {"prefix differs in case and length", "Ping", "pin", kDifferent},
        {"trailing blank", "abc", "abc ", kDifferent},
        {"Latin-1 upper and lower", "\u00C4\u00D6\u00DC", "\u00E4\u00F6\u00FC", kEqual},
        {"Latin-1 identical", "\u00C4\u00D6\u00DC", "\u00C4\u00D6\u00DC", kIdentical},
        {"Latin-1 mixed with ASCII", "Gr\u00D6\u00DFE.prt", "gr\u00F6\u00DFe.PRT", kEqual},
        {"umlaut against plain vowel", "\u00C4", "A", kDifferent},
        {"umlaut against the other umlaut", "\u00E4", "\u00F6", kDifferent},
        {"multiplication and division signs are no case pair", "\u00D7", "\u00F7", kDifferent},
        {"y with diaeresis and its capital", "\u00FF", "\u0178", kEqual},
        {"sharp s is not folded to SS", "Stra\u00DFe", "STRASSE", kDifferent},
        {"Latin Extended-A pairs", "\u0141\u00D3D\u0179 \u010C\u0158\u017D \u0150",
         "\u0142\u00F3d\u017A \u010D\u0159\u017E \u0151", kEqual},
        {"Latin Extended-A different letters", "\u0141", "\u0143", kDifferent},
        {"Greek", "\u0391\u0392\u0393\u0394 \u03A3\u03A9", "\u03B1\u03B2\u03B3\u03B4 \u03C3\u03C9",
         kEqual},
        {"Greek against Latin look-alike", "\u0391", "A", kDifferent},
        {"Cyrillic", "\u041F\u0420\u0418\u0412\u0415\u0422 \u0401\u0416",
         "\u043F\u0440\u0438\u0432\u0435\u0442 \u0451\u0436", kEqual},
        {"Cyrillic against Latin look-alike", "\u0421", "C", kDifferent},
        {"same letters, different byte lengths", "\u00E4", "a\u0308", kDifferent},
        {"invalid lone bytes stay themselves", "\xC4", "\xC4", kIdentical},
        {"invalid lone bytes are not folded like Latin-1", "\xC4", "\xE4", kDifferent},
        {"invalid byte against its valid two-byte letter", "\xC4", "\xC3\x84", kDifferent},
        {"cut sequence against the whole letter", "\xE2\x82", "\xE2\x82\xAC", kDifferent},
        {"ASCII folds around an invalid byte", "a\xFFZ", "A\xFFz", kEqual},
        {"overlong lead byte C0 is no slash", "\xC0\xAF", "/", kDifferent},
    };
    for (const auto& c : cases) {
        ExpectCompare(c);
    }
}

// Malformed sequences that decode to a code point by accident must still compare as different
// bytes: an overlong form of '/' or an encoded surrogate must not match the character or the
// invalid byte that the decoder uses for its own escapes.
TEST(KORUnicodeString, MalformedSequencesNeverMatchOtherText) {
    // Worked through without validity checks, E0 80 AF gives 0x2F, which is '/'. ED B2 80 gives
    // 0xDC80 and ED B3 84 gives 0xDCC4, whose low bytes are the lone bytes 0x80 and 0xC4 they are
    // compared with. A comparison of decoded values alone could take them for the same text.
    const CompareCase cases[] = {
        {"overlong three-byte slash",
         "a\xE0\x80\xAF"
         "b",
         "a/b", kDifferent},
        {"overlong three-byte dot dot", "\xE0\x80\xAE\xE0\x80\xAE", "..", kDifferent},
        {"encoded low surrogate against a lone continuation byte", "\xED\xB2\x80", "\x80",
         kDifferent},
        {"encoded surrogate against the lone byte 0xC4", "\xED\xB3\x84", "\xC4", kDifferent},
    };
    for (const auto& c : cases) {
        ExpectCompare(c);
    }
    // Case mapping must not turn such a sequence into other bytes either.
    EXPECT_EQ(KORUnicodeString("\xED\xB2\x80").ToLower().str(), "\xED\xB2\x80");
    // Turning the sequence into its decoded value and back would shorten three bytes to the single
    // byte of '/'.
    EXPECT_EQ(KORUnicodeString("\xE0\x80\xAF").ToUpper().str(), "\xE0\x80\xAF");
}

TEST(KORUnicodeString, CaseMappingKeepsInvalidBytesAndRoundTrips) {
    const KORUnicodeString mixed("Gr\u00D6\u00DFE \u0141\u00F3d\u017A \u03A3\u03C9 \u0401\u0436");
    EXPECT_EQ(mixed.ToLower(), "gr\u00F6\u00DFe \u0142\u00F3d\u017A \u03C3\u03C9 \u0451\u0436");
    // The sharp s stays as it is in upper case, in line with the comparison, which does not match
    // it with SS.
    EXPECT_EQ(mixed.ToUpper(), "GR\u00D6\u00DFE \u0141\u00D3D\u0179 \u03A3\u03A9 \u0401\u0416");
    EXPECT_EQ(mixed.ToLower().Compare(mixed.ToUpper()), kEqual);

    // Bytes that are no valid UTF-8 come back exactly as they were.
    const std::string invalid[] = {"A\xFF"
                                   "B",
                                   "\xC3", "x\xE2\x82", "\x80\x80", "\xF5\x80\x80\x80"};
    for (const auto& text : invalid) {
        // Some texts are not valid UTF-8, so the trace shows them in printable form.
        SCOPED_TRACE(testing::PrintToString(text));
        std::string lower;
        // The expected text is built byte by byte: A to Z move up by 32 and the rest stays, so
        // "A", 0xFF, "B" becomes "a", 0xFF, "b".
        for (const char c : text) {
            lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
        }
        EXPECT_EQ(KORUnicodeString(text).ToLower().str(), lower);
    }
}

TEST(KORUnicodeString, ToInt64AcceptsOnlySignAndDigits) {
    const struct {
        const char* text;
        std::int64_t value;
    } accepted[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        // A value that is not among the expected ones, so a call that reports success without
        // writing a result is noticed.
        std::int64_t value = 1234;
        EXPECT_TRUE(KORUnicodeString(c.text).ToInt64(value));
        EXPECT_EQ(value, c.value);
    }

    // Holds std::string because the last text contains a NUL and needs its length of 4 given; its
    // literal is split so that the 3 is not read as part of the octal escape. The two long numbers
    // lie just one beyond each end of the range.
    const std::string rejected[] = {
        "",
        " ",
        "+",
        "-",
        "abc",
        "12a",
        "a12",
        " 12",
        "12 ",
        "1.5",
        "0x1F",
        "1e3",
        "12\n",
        "9223372036854775808",
        "-9223372036854775809",
        "+-5",
        "-+5",
        "--5",
        "++5",
        "\u0661\u0662", // Arabic-Indic digits
        std::string("12\0"
                    "3",
                    4),
    };
    for (const auto& text : rejected) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::int64_t value = 1234;
        EXPECT_FALSE(KORUnicodeString(text).ToInt64(value));
        // Matters most for texts such as "12a", where digits have been read before the bad
        // character turns up: the partial 12 must not reach the caller.
        EXPECT_EQ(value, 1234) << "a rejected text must leave the value alone";
    }
}

TEST(KORUnicodeString, TextHelpers) {
    EXPECT_EQ(KORUnicodeString(" \t a b \r\n").Trim(), "a b");
    EXPECT_EQ(KORUnicodeString(" \t\r\n").Trim(), "");
    // A start beyond the end gives an empty text. In the next line the length of 10 is cut to the
    // two characters left after index 1.
    EXPECT_EQ(KORUnicodeString("abc").SubString(5), "");
    EXPECT_EQ(KORUnicodeString("abc").SubString(1, 10), "bc");
    // The replacement contains the searched text itself, so the search has to go on behind what
    // was inserted; starting over in the result would never end. "aaa" shows the same in small:
    // each a is doubled once, giving six.
    EXPECT_EQ(KORUnicodeString("a]]>b]]>").ReplaceAll("]]>", "]]]]><![CDATA[>"),
              "a]]]]><![CDATA[>b]]]]><![CDATA[>");
    EXPECT_EQ(KORUnicodeString("aaa").ReplaceAll("a", "aa"), "aaaaaa");
    // An empty search text matches nothing and leaves the text unchanged.
    EXPECT_EQ(KORUnicodeString("x").ReplaceAll("", "y"), "x");

    // Three separators give four parts; the empty ones in the middle and at the end are kept.
    const auto parts = KORUnicodeString("a||b|").Split('|');
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], "a");
    EXPECT_EQ(parts[1], "");
    EXPECT_EQ(parts[2], "b");
    EXPECT_EQ(parts[3], "");
    // A text without a separator is a single part, and that holds for the empty text as well.
    EXPECT_EQ(KORUnicodeString("").Split('|').size(), 1u);
    // The magnitude of this number does not fit in std::int64_t, so the digits cannot be had by
    // simply negating it first.
    EXPECT_EQ(KORUnicodeString::FromInt64(INT64_MIN), "-9223372036854775808");
}

} // namespace
