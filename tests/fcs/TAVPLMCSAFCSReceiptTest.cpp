/*
 * Checks three helpers of the transfer without a network: the reader that finds the receipt and
 * the file digests in the server's HTML answer, the MD5 used by the tests, and the progress text.
 * The reader must accept loosely written markup and yield nothing from broken markup. The progress
 * text has six fields parted by bars, and its percentage reaches 100 only when the work is done.
 */
#include "fcs/TAVPLMCSAFCSReceipt.h"
#include "fcs/TAVPLMCSAFCSProgress.h"
#include "support/TestMd5.h"

#include <gtest/gtest.h>

namespace {

TEST(FcsReceipt, ReadsSingleAndDoubleQuotesAndAnyOrder) {
    TAVPLMCSAFCSReceipt receipt;
    // Each input is written differently: upper-case tag, attributes in another order, and no
    // quotes at all. The name with a space stays whole inside its quotes, "ABCDEF" comes back in
    // lower case, and the slash that closes the last tag isn't taken into "00ff".
    receipt.Parse("<html><INPUT type='hidden' name='__fcs__jobReceipt' value='RCPT-1'/>\n"
                  "<input value=\"ABCDEF\" type=\"hidden\" name=\"md5:a b.prt\">\n"
                  "<input type=hidden name=md5:c.prt value=00ff/></html>");
    EXPECT_TRUE(receipt.HasReceipt());
    EXPECT_EQ("RCPT-1", receipt.GetReceipt());
    EXPECT_EQ("abcdef", receipt.GetMd5("a b.prt"));
    EXPECT_EQ("00ff", receipt.GetMd5("c.prt"));
    EXPECT_TRUE(receipt.GetMd5("d.prt").IsEmpty());
}

TEST(FcsReceipt, DecodesCharacterReferencesAndKeepsFirstOfAName) {
    TAVPLMCSAFCSReceipt receipt;
    // The references stand for single characters: &#49; is "1" in decimal and &#x32; is "2" in
    // hexadecimal, so the receipt reads "R12". The second receipt of the same name is ignored.
    receipt.Parse("<input name='md5:a&amp;b.prt' value='11'/>"
                  "<input name='__fcs__jobReceipt' value='R&#49;&#x32;'/>"
                  "<input name='__fcs__jobReceipt' value='other'/>");
    EXPECT_EQ("11", receipt.GetMd5("a&b.prt"));
    EXPECT_EQ("R12", receipt.GetReceipt());
}

TEST(FcsReceipt, ToleratesBrokenMarkup) {
    const char* pages[] = {"",
                           "<",
                           "<input",
                           "<input name='x",
                           "<input name=>",
                           "<input name='__fcs__jobReceipt' value=''/>",
                           "<inputs name='a'>",
                           "<input <input name='__fcs__jobReceipt' value='R'/>",
                           "&#xFFFFFFFF;"};
    for (const char* page : pages) {
        TAVPLMCSAFCSReceipt receipt;
        receipt.Parse(page);
        // Passes when a page gives no receipt or gives "R", which only the page with the nested
        // tag can do. An empty receipt value must therefore count as none.
        EXPECT_FALSE(receipt.HasReceipt() && receipt.GetReceipt() != "R") << page;
    }
    TAVPLMCSAFCSReceipt last;
    last.Parse("<input <input name='__fcs__jobReceipt' value='R'/>");
    EXPECT_EQ("R", last.GetReceipt());
}

TEST(FcsMd5, KnownDigests) {
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", TestMd5::OfText(""));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", TestMd5::OfText("abc"));
    EXPECT_EQ("57edf4a22be3c955ac49da2e2107b67a",
              TestMd5::OfText("12345678901234567890123456789012345678901234567890123456789"
                              "012345678901234567890"));
    TestMd5 pieces;
    const std::string text(1000, 'z');
    // Pieces of 7 bytes don't fit evenly into MD5's blocks of 64, so Update has to carry a
    // remainder from call to call. The last piece has 6 bytes, as 1000 = 142 * 7 + 6, and substr
    // shortens it by itself.
    for (std::size_t i = 0; i < text.size(); i += 7) {
        pieces.Update(std::string_view(text).substr(i, 7));
    }
    EXPECT_EQ(TestMd5::OfText(text), pieces.FinishHex());
}

TEST(FcsProgress, SixFieldsAndFinalTextSurvivesTheRewrite) {
    TAVPLMCSASharedMemory_var memory(new TAVPLMCSASharedMemory());
    TAVPLMCSAFCSProgress progress(memory, 1000, 3, 2);
    // 250 of 1000 bytes give 25 percent. The last two fields come from this report alone: 250 of
    // its own 500 bytes.
    progress.Report(0, 250, 500, 1);
    auto fields = memory->ReadFields();
    ASSERT_EQ(6u, fields.size());
    EXPECT_EQ("250", fields[0]);
    EXPECT_EQ("1000", fields[1]);
    EXPECT_EQ("25", fields[2]);
    EXPECT_EQ("1", fields[3]);
    EXPECT_EQ("250", fields[4]);
    EXPECT_EQ("500", fields[5]);
    progress.Finish();
    fields = memory->ReadFields();
    ASSERT_EQ(6u, fields.size());
    // Rebuilds the text with 100 as the percentage and the overall pair repeated at the end. The
    // final text has to equal this form already, so that such a rewrite changes nothing.
    const std::string rewritten =
        fields[0] + "|" + fields[1] + "|100|" + fields[3] + "|" + fields[0] + "|" + fields[1];
    EXPECT_EQ(rewritten, memory->Read());
    EXPECT_EQ("1000|1000|100|3|1000|1000", memory->Read());
}

TEST(FcsProgress, PercentStaysBelow100UntilDone) {
    // 99.9 percent is cut to 99, not rounded up, so a reader waiting for 100 doesn't stop too
    // early.
    EXPECT_EQ("999|1000|99|0|999|1000", TAVPLMCSAFCSProgress::Format(999, 1000, 0, 999, 1000));
    // With nothing to move the result is 100, and the division by a total of zero is avoided.
    EXPECT_EQ("0|0|100|0|0|0", TAVPLMCSAFCSProgress::Format(0, 0, 0, 0, 0));
}

} // namespace
