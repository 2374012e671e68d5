/*
 * Checks what arrives at the trace sink when text passes through an operation step or a trace
 * channel: credentials must be masked, ordinary text must stay as it is, long lines must be cut,
 * and a switched-off sink must get nothing. Most tests hold a TraceCapture, send a line through
 * TraceInStep and search the result or split it into payloads. Take returns the captured text and
 * empties the capture, so a call before a step discards what was left over. Registered secrets and
 * the state of the sink are static and outlast the objects of a single test.
 */
#include "core/KORSecretMasker.h"
#include "core/KORTraceSink.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Supplies g_trace, g_traceDetails and g_tracePCS, which the code below uses without declaring
// them. It stands outside the unnamed namespace.
TAVPLMCSA_TRACE_CHANNELS()

namespace {

// Traces text inside an operation step the way a handler does and returns what the sink got.
std::string TraceInStep(TraceCapture& capture, const std::string& text) {
    capture.Take();
    {
        // The inner scope ends the step before the capture is read, because the closing "<" line
        // with the result is written when the step is destroyed.
        TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSATraceProbe::Run");
        // Three routes are tried with the same text: formatted through the step, formatted through
        // a channel, and unformatted. The text is passed as an argument, not as the format, so a
        // '%' in it is harmless.
        step.Trace(" %s", text.c_str());
        g_trace.Trace("%s", text.c_str());
        g_tracePCS.TraceText(text);
    }
    return capture.Take();
}

struct SecretCase {
    const char* form;
    std::string line;
    std::vector<std::string> secrets; // none of these may reach the sink
    std::vector<std::string> kept;    // ordinary parts that must survive
};

void ExpectMasked(TraceCapture& capture, const SecretCase& c) {
    SCOPED_TRACE(c.form);
    const std::string captured = TraceInStep(capture, c.line);
    // Without this check an empty capture would pass the search for secrets below.
    ASSERT_FALSE(captured.empty());
    for (const auto& secret : c.secrets) {
        // The capture holds the output of all three routes, so a secret that slips through just
        // one of them is found.
        EXPECT_EQ(captured.find(secret), std::string::npos)
            << "secret \"" << secret << "\" reached the trace:\n"
            << captured;
    }
    for (const auto& part : c.kept) {
        EXPECT_NE(captured.find(part), std::string::npos) << "\"" << part << "\" is missing:\n"
                                                          << captured;
    }
    // The mask itself must appear, so a line that was merely dropped does not count as masked.
    EXPECT_NE(captured.find(KORSecretMasker::Mask), std::string::npos);
}

TEST(TraceMasking, ChannelsOfASourceFile) {
    EXPECT_STREQ(g_trace.GetName(), "TAVPLMCSA");
    EXPECT_STREQ(g_traceDetails.GetName(), "TAVPLMCSADetails");
    EXPECT_STREQ(g_tracePCS.GetName(), "TAVPLMCSAPCS");
    for (const auto* channel : {&g_trace, &g_traceDetails, &g_tracePCS}) {
        EXPECT_STREQ(channel->GetDevice(), "STDOUT");
        EXPECT_EQ(channel->GetSize(), 1024);
    }
}

TEST(TraceMasking, CredentialsNeverReachTheSink) {
    TraceCapture capture;
    // The secrets of a row are searched one by one, which catches partial masking. "Hunter 2
    // Secret" is split in two because a mask ending at the first blank would leave "2 Secret"
    // readable, and the re-authentication row wants the host gone as well as the ticket. The kept
    // parts show where masking must stop, for instance at the '&' before "file=a.prt".
    const SecretCase cases[] = {
        {"key=value",
         "login user=joe password=Hunter2Secret&lang=en",
         {"Hunter2Secret"},
         {"user=joe", "lang=en"}},
        {"key=\"value\" with blanks",
         "<credentials username=\"joe\" password=\"Hunter 2 Secret\"/>",
         {"Hunter", "2 Secret"},
         {"username=\"joe\""}},
        {"key='value'", "passwd='S3cr3t-Pass' mode=fast", {"S3cr3t-Pass"}, {"mode=fast"}},
        {"\"key\":\"value\"",
         R"({"user":"joe","password":"Hunter2Secret","lang":"en"})",
         {"Hunter2Secret"},
         {R"("user":"joe")", R"("lang":"en")"}},
        {"\"key\" : \"value\"", R"({ "csrfToken" : "CSRF-77aa99bb" })", {"CSRF-77aa99bb"}, {}},
        {"Cookie header",
         "Cookie: PLMSESSION=sess-0123456789; CASTGC=TGT-42-abcdefXYZ",
         {"sess-0123456789", "TGT-42-abcdefXYZ"},
         {}},
        {"Set-Cookie header",
         "Set-Cookie: PLMSESSION=sess-9876543210; Path=/; HttpOnly",
         {"sess-9876543210"},
         {}},
        {"CSRF header", "X-ZYK-CSRFTOKEN: csrf-5f5f5f5f5f", {"csrf-5f5f5f5f5f"}, {}},
        {"Authorization header", "Authorization: Basic am9lOkh1bnRlcjI=", {"am9lOkh1bnRlcjI="}, {}},
        {"header among other lines",
         "POST /x\r\nCookie: PLMSESSION=sess-abcabcabc\r\nAccept: */*",
         {"sess-abcabcabc"},
         {"Accept: */*"}},
        {"<password>x</password>",
         "<request><password>Hunter2Secret</password></request>",
         {"Hunter2Secret"},
         {"<request>", "</password>"}},
        {"element with CDATA",
         "<ticket><![CDATA[FCS-TICKET-0011]]></ticket>",
         {"FCS-TICKET-0011"},
         {"</ticket>"}},
        {"ticket in a URL query",
         "GET https://fcs.example/x?__fcs__jobTicket=JT%2B0099zz&file=a.prt",
         {"JT%2B0099zz"},
         {"file=a.prt"}},
        {"receipt", "__fcs__jobReceipt=RCPT-0000-1111 done", {"RCPT-0000-1111"}, {"done"}},
        {"receipt in JSON",
         R"({"type":"DriveFile","title":"p.zip","receipt":"RCPT-2222-3333"})",
         {"RCPT-2222-3333"},
         {R"("title":"p.zip")"}},
        {"CAS ticket", "service ticket=ST-12345-abcdefghij-cas", {"ST-12345-abcdefghij-cas"}, {}},
        {"re-authentication URL",
         R"({"xzyk_reauth_url":"https://cas.example/login?ticket=ST-9-zz"})",
         {"ST-9-zz", "cas.example/login"},
         {}},
        {"FCS ticket in JSON",
         R"({"locationTicketInfo":"LTI-abcdef-123456","storeName":"S1"})",
         {"LTI-abcdef-123456"},
         {R"("storeName":"S1")"}},
        {"upper-case key", "PASSWORD=Hunter2Secret", {"Hunter2Secret"}, {}},
    };
    for (const auto& c : cases) {
        ExpectMasked(capture, c);
    }
}

TEST(TraceMasking, RegisteredSecretValuesAreMaskedWherever) {
    TraceCapture capture;
    KORSecretMasker::AddSecret("TGT-0042-abcdefGHIJ");
    KORSecretMasker::AddSecret("xyz"); // too short to be masked safely: ignored
    const std::string captured =
        TraceInStep(capture, "value TGT-0042-abcdefGHIJ twice:TGT-0042-abcdefGHIJ, xyz stays");
    EXPECT_EQ(captured.find("TGT-0042-abcdefGHIJ"), std::string::npos) << captured;
    // Looks for the tail alone, so masking only the front of the value would not pass.
    EXPECT_EQ(captured.find("abcdefGHIJ"), std::string::npos) << captured;
    EXPECT_NE(captured.find("xyz stays"), std::string::npos) << captured;

    KORSecretMasker::ForgetSecrets();
    // The same value now passes although it looks like a ticket: it follows no known key, so only
    // its registration had masked it.
    const std::string after = TraceInStep(capture, "value TGT-0042-abcdefGHIJ");
    EXPECT_NE(after.find("TGT-0042-abcdefGHIJ"), std::string::npos)
        << "forgotten secrets are no longer masked";
}

TEST(TraceMasking, OrdinaryTextPassesUnchanged) {
    TraceCapture capture;
    // Several lines come close to the masked forms without being secrets: key=value pairs, XML
    // attributes, JSON members, a URL, and "Tokenizer", which merely begins like a sensitive word.
    const std::string lines[] = {
        "CHECKIN_START",
        "Failed to read C:\\work\\Pr\u00FCfteil \u00C4\u00D6\u00DC.prt (42 bytes)",
        "cadid=1234 phid=ABCD.5678 filename=bolt.prt state=StateSuccessful",
        "<cadobject cadid=\"12\" filename=\"a.prt\" dirname=\"C:/w\"/>",
        R"({"cadid":"12","type":"Part","count":"3"})",
        "POST http://plm.example/plmcsa/command/handleSearchCommand: HTTP 200",
        "Tokenizer finished, 3 keys",
        "50% done | 7 of 14 | 100 ms",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        const auto payloads = TraceCapture::Payloads(TraceInStep(capture, line));
        // Five lines in this order: the start of the step, the text of the step with its name in
        // front, the two channel texts, and the end of the step.
        ASSERT_EQ(payloads.size(), 5u);
        EXPECT_EQ(payloads[0], "> TAVXPLMCSATraceProbe::Run");
        EXPECT_EQ(payloads[1], "  TAVXPLMCSATraceProbe::Run: " + line);
        EXPECT_EQ(payloads[2], line);
        EXPECT_EQ(payloads[3], line);
        // No result was set on the step, so it reports zero, which is S_OK.
        EXPECT_EQ(payloads[4], "< TAVXPLMCSATraceProbe::Run result 0x00000000");
    }
}

// Operation steps of classes whose names contain a sensitive word (check-in tickets, CAS
// transient information, re-authentication) are diagnostics, not credentials: their names and
// results must stay readable.
TEST(TraceMasking, StepNamesOfTicketClassesStayReadable) {
    TraceCapture capture;
    for (const char* name :
         {"TAVXPLMCSACheckinTicket::InitServerRequest", "TAVPLMCSACmdHdlr::GetCASTransientInfo",
          "TAVPLMCSACmdHdlr::GetReAuthURL"}) {
        SCOPED_TRACE(name);
        capture.Take();
        {
            TAVPLMCSAClientTraceStep step(g_traceDetails, name);
            step.Trace(" Failed to read the answer of %s", "handleXCheckinExCommand");
            // E_FAIL is 0x80004005, the number expected in the closing line.
            step.SetResult(E_FAIL);
        }
        const auto payloads = TraceCapture::Payloads(capture.Take());
        ASSERT_EQ(payloads.size(), 3u);
        EXPECT_EQ(payloads[0], std::string("> ") + name);
        EXPECT_EQ(payloads[1], std::string("  ") + name +
                                   ": Failed to read the answer of handleXCheckinExCommand");
        EXPECT_EQ(payloads[2], std::string("< ") + name + " result 0x80004005");
    }
}

// Credentials in forms that the platform's answers really use.
TEST(TraceMasking, CredentialsInQuotedAndFormFieldsAreMaskedWhole) {
    TraceCapture capture;
    // In the first row the value contains an escaped quote, and a mask ending at the first quote
    // character would leave "cdEFGH-rest" behind. In the second the sensitive name and its value
    // sit in two different attributes, so the name has to be linked to the value that follows.
    const SecretCase cases[] = {
        {"JSON value with an escaped quote",
         R"({"password":"ab\"cdEFGH-rest"})",
         {"cdEFGH-rest"},
         {}},
        {"FCS upload answer (hidden form field)",
         "<input type='hidden' name='__fcs__jobReceipt' value='RCPT-4444-5555'/>",
         {"RCPT-4444-5555"},
         {}},
    };
    for (const auto& c : cases) {
        ExpectMasked(capture, c);
    }
}

TEST(TraceMasking, LongLinesAreCutAtTheChannelSize) {
    TraceCapture capture;
    const std::string longText(5000, 'x');
    capture.Take();
    {
        TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSATraceProbe::Long");
        step.Trace(" %s", longText.c_str());
        g_trace.Trace("%s|%s", longText.c_str(), longText.c_str());
        g_tracePCS.TraceText(longText);
        // Exactly 1023 characters, the longest line that fits a channel of size 1024 together with
        // the terminator.
        g_trace.TraceText(std::string(1023, 'y'));
    }
    const auto payloads = TraceCapture::Payloads(capture.Take());
    ASSERT_EQ(payloads.size(), 6u);
    // Covers the four text lines between the start and the end of the step. The name in front of
    // the step's text counts towards the 1023 characters, so less of the long text fits there.
    for (std::size_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(payloads[i].size(), 1023u) << "cut at the channel size less the terminator";
    }
    EXPECT_EQ(payloads[1].rfind("  TAVXPLMCSATraceProbe::Long: xxx", 0), 0u);
    EXPECT_EQ(payloads[2], std::string(1023, 'x'));
    EXPECT_EQ(payloads[4], std::string(1023, 'y')) << "a line that fits is not cut";
    EXPECT_EQ(payloads[5], "< TAVXPLMCSATraceProbe::Long result 0x00000000");

    // A short channel cuts as well.
    const TAVPLMCSAClientTrace tiny("TAVPLMCSATiny", "STDOUT", 8);
    // A size of 8 leaves room for 7 characters, on the formatted and the unformatted route alike.
    tiny.Trace("%s", "0123456789");
    tiny.TraceText("abcdefghij");
    EXPECT_EQ(TraceCapture::Payloads(capture.Take()),
              (std::vector<std::string>{"0123456", "abcdefg"}));
}

// The cut must not leave the beginning of a secret behind: masking sees the whole text.
TEST(TraceMasking, SecretAtTheCutIsNotHalfShown) {
    TraceCapture capture;
    KORSecretMasker::AddSecret("SECRETVALUE-0123456789");
    // The dots and the 22 characters of the secret make 1032, past the limit of 1023. Cutting
    // first would leave "SECRETVALUE-0", which no longer equals the registered value and would
    // therefore stay readable.
    const std::string line = std::string(1010, '.') + "SECRETVALUE-0123456789";
    capture.Take();
    g_trace.TraceText(line);
    const std::string captured = capture.Take();
    EXPECT_EQ(captured.find("SECRETVALUE"), std::string::npos) << captured.substr(990);
}

TEST(TraceMasking, NothingIsWrittenWhileTheSinkIsOff) {
    KORTraceSink::CaptureForTest(false);
    EXPECT_FALSE(g_trace.IsActive());
    g_trace.Trace("%s", "invisible");
    // Capturing starts only after the trace call, so an empty result shows that the text was not
    // held back and delivered later.
    KORTraceSink::CaptureForTest(true);
    EXPECT_EQ(KORTraceSink::TakeCaptured(), "");
    KORTraceSink::CaptureForTest(false);
}

} // namespace

namespace {

TEST(TraceOnTheTerminal, ControlCharactersAreShownEscaped) {
    ASSERT_EQ(KORTraceSink::Configure("stderr"), S_OK);
    testing::internal::CaptureStderr();
    // ESC ]0; up to BEL is the sequence that sets the window title of a terminal. Written raw,
    // traced text could steer the terminal it is shown on.
    KORTraceSink::Write("PCS", "name=\x1b]0;owned\x07 next\x7f");
    const std::string shown = testing::internal::GetCapturedStderr();
    // Switched off before the checks so that later tests do not write to stderr.
    KORTraceSink::Configure("off");
    EXPECT_NE(shown.find("name=\\x1b]0;owned\\x07 next\\x7f"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    // The line break that ends the entry is the sink's own and must stay a real one.
    EXPECT_EQ(shown.back(), '\n');
}

} // namespace
