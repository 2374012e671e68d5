// The session that sends every server call: what one call sends, what its result says when
// the answer is lost rather than refused, a single status request, and that a call leaves the
// handler it was made from as it was.
#include "FrameworkTestSupport.h"

#include "framework/TAVPLMCSAServerSession.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <algorithm>
#include <atomic>

namespace {

using Answer =
    std::function<HRESULT(const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer&)>;

// Status and body are captured by value because the returned function is called long after the
// arguments are gone. It gives the same answer to each request, whatever its index, so a job
// answered this way never finishes.
Answer Reply(long status, std::string body) {
    return [status, body](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
        answer.status = status;
        answer.body = body;
        return S_OK;
    };
}

// The form keeps the order in which parameters were first set, followed by the body and its
// format. Setting "Command" again changes its value but not its place, and the removed "FileName"
// leaves no gap.
TEST_F(FrameworkTest, ACallSendsItsParametersInOrderItsBodyAndItsTimeout) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    // The space in the name shows that the command is percent-encoded when it becomes part of the
    // URL.
    TAVPLMCSAServerCall call = TAVPLMCSAServerCall::Command("handle Commit");
    call.SetParameter("Command", "first");
    call.SetParameter("TransactionUID", "T-1");
    call.SetParameter("FileName", "f.xml");
    call.SetParameter("Command", "handleCommit"); // replaced where it stands
    call.RemoveParameter("FileName");
    call.body = "{\"input\":[]}";
    call.bodyFormat = "json";
    call.timeoutSeconds = 4;
    const TAVPLMCSAServerCallResult result = TAVPLMCSAServerSession(m_context).Send(call);
    ASSERT_TRUE(result.Succeeded()) << result.cause.str();
    EXPECT_EQ(result.GetState(), TAVPLMCSA_STATE_SUCCESSFUL);
    const auto seen = fake->Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].url, std::string(kServerUrl) + "/plmcsa/command/handle%20Commit");
    std::vector<std::string> names;
    for (const auto& part : seen[0].parts) {
        names.push_back(part.name.str());
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Command", "TransactionUID", "__body", "__bodyformat"}));
    EXPECT_EQ(seen[0].Value("Command"), "handleCommit");
    EXPECT_EQ(seen[0].Part("__body")->contentType.str(), "application/json");
    // Without a file name the body is an ordinary form field and not a file upload.
    EXPECT_TRUE(seen[0].Part("__body")->fileName.IsEmpty());
    EXPECT_EQ(seen[0].Value("__bodyformat"), "json");
    // The call's own limit of 4 seconds covers the request; the time allowed for connecting is
    // separate and is not changed by it.
    EXPECT_EQ(seen[0].timeoutSeconds, 4);
    EXPECT_EQ(seen[0].connectTimeoutSeconds, 3);
}

// A large body is sent from the call itself, and an answer is read into its envelope where
// it arrived: no second copy of it is kept as text.
TEST_F(FrameworkTest, TheBodyGoesOutFromTheCallAndAReadAnswerKeepsNoText) {
    // Unlike the scoped fake, this transport notes the address of the body it was handed, which is
    // the only way to tell a borrowed string from an equal copy.
    struct Probe : TAVIPLMCSATransport {
        const KORUnicodeString* borrowed = nullptr;
        std::string content;
        std::string reply;
        HRESULT Send(const TAVPLMCSATransportRequest& request,
                     TAVPLMCSATransportAnswer& answer) override {
            for (const auto& part : request.parts) {
                if (part.name == "__body") {
                    // The pointer is kept for comparison only; the content is copied here, while
                    // the request is still alive.
                    borrowed = part.borrowedValue;
                    content = part.Value().str();
                }
            }
            answer.status = 200;
            answer.body = reply;
            return S_OK;
        }
    };
    const auto probe = std::make_shared<Probe>();
    const auto before = TAVPLMCSATransport::Current();
    // The transport is shared by the whole process, so the previous one must be put back. Only
    // plain calls stand between the two installs, since a failing ASSERT would return early and
    // leave the probe in place for later tests.
    TAVPLMCSATransport::Install(probe);
    TAVPLMCSAServerCall call = TAVPLMCSAServerCall::Command("handleCommit");
    call.body = std::string(100000, 'b');
    probe->reply = Envelope(TAVPLMCSA_STATE_SUCCESSFUL);
    const TAVPLMCSAServerCallResult read = TAVPLMCSAServerSession(m_context).Send(call);
    // The second answer is well-formed but no response envelope, which covers the path where
    // reading fails.
    probe->reply = "<html/>";
    const TAVPLMCSAServerCallResult unread = TAVPLMCSAServerSession(m_context).Send(call);
    TAVPLMCSATransport::Install(before);

    // Equal addresses mean the transport read the caller's own string. The call must therefore
    // outlive the sending.
    EXPECT_EQ(probe->borrowed, &call.body);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 100000 characters twice.
    EXPECT_TRUE(probe->content == call.body.str());
    ASSERT_TRUE(read.Succeeded()) << read.cause.str();
    EXPECT_EQ(read.GetState(), TAVPLMCSA_STATE_SUCCESSFUL);
    EXPECT_TRUE(read.body.empty());
    EXPECT_EQ(unread.code, E_PLMCSA_BADANSWER);
    // An answer that could not be read is dropped as well, so the code and cause are what is left
    // to explain it.
    EXPECT_TRUE(unread.body.empty());
}

// A call sent as a temporary lets go of its body once the platform has it, before the job it
// started is polled; a call its sender keeps is left as it was. A body made by a source goes
// out as the same bytes.
TEST_F(FrameworkTest, ACallSentOnceLetsGoOfItsBodyBeforeItsJobIsPolled) {
    // Hands out its text in pieces as large as the reader's buffer. With a buffer of 16384 bytes
    // the 50000 come as three full pieces and one of 848, and the next read returns 0 for the end.
    struct Made : KORHttpBodySource {
        std::string text = std::string(50000, 'm');
        std::size_t at = 0;
        std::int64_t GetSize() const override { return static_cast<std::int64_t>(text.size()); }
        // Returns to the first byte, so the same body can be read again from the start.
        void Rewind() override { at = 0; }
        std::size_t Read(char* buffer, std::size_t size) override {
            const std::size_t n = std::min(size, text.size() - at);
            text.copy(buffer, n, at);
            at += n;
            return n;
        }
        std::string GetError() const override { return {}; }
    };
    for (const bool once : {true, false}) {
        SCOPED_TRACE(once ? "sent once" : "kept");
        TAVPLMCSAServerCall call = TAVPLMCSAServerCall::Command("handleMetadata");
        call.body = std::string(100000, 'b');
        std::size_t bodyAtPoll = 0;
        // The first request is the command and starts a job; later ones are status polls. Holding
        // the call by reference lets the fake look at its body in the middle of Send.
        ScopedFakeTransport fake(
            [&](const FakeSeenRequest&, std::size_t index, TAVPLMCSATransportAnswer& answer) {
                answer.status = 200;
                if (index == 0) {
                    answer.body = Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J1\"");
                } else {
                    bodyAtPoll = call.body.Length();
                    answer.body = Envelope(TAVPLMCSA_STATE_SUCCESSFUL);
                }
                return S_OK;
            });
        const TAVPLMCSAServerSession session(m_context);
        // The move only selects the overload for temporaries; whether and when the body is
        // released is up to Send. The kept call goes through the other overload and must come out
        // unchanged.
        const TAVPLMCSAServerCallResult result =
            once ? session.Send(std::move(call)) : session.Send(call);
        ASSERT_TRUE(result.Succeeded()) << result.cause.str();
        EXPECT_EQ(result.GetState(), TAVPLMCSA_STATE_SUCCESSFUL);
        const auto seen = fake->Seen();
        // The measured length starts at 0, which is also the value expected for the call sent
        // once. The second request is what proves that a poll took place and set it.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].Value("__body"), std::string(100000, 'b'));
        EXPECT_EQ(bodyAtPoll, once ? 0u : 100000u);
    }
    const auto made = std::make_shared<Made>();
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    TAVPLMCSAServerCall call = TAVPLMCSAServerCall::Command("handleCommit");
    // The source stands in for the body string, and the part still gets its content type from
    // bodyFormat.
    call.bodySource = made;
    call.bodyFormat = "json";
    ASSERT_TRUE(TAVPLMCSAServerSession(m_context).Send(call).Succeeded());
    ASSERT_EQ(fake->Seen().size(), 1u);
    EXPECT_EQ(fake->Seen()[0].Value("__body"), made->text);
    EXPECT_EQ(fake->Seen()[0].Part("__body")->contentType.str(), "application/json");
}

// Whether the server may have done the work although no answer came: only then is asking
// again worth it.
TEST_F(FrameworkTest, AResultSaysWhetherTheAnswerWasLostOrRefused) {
    // An answer that names a job still at work, so the session has to poll for the end.
    const std::string running = Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J7\"");
    // Each row pairs a server behaviour with the code, the lost flag, the job id and a piece of
    // the cause expected from it.
    const struct {
        const char* what;
        Answer answer;
        HRESULT code;
        bool lost;
        const char* jobId;
        const char* cause;
    } cases[] = {
        {"cut answer",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             answer.errorText = "the answer was cut";
             return E_FAIL;
         },
         E_FAIL, true, "", "the answer was cut"},
        {"timeout",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             answer.errorText = "no answer within 4 seconds";
             return E_PLMCSA_TIMEOUT;
         },
         E_PLMCSA_TIMEOUT, true, "", "no answer within 4 seconds"},
        {"server error", Reply(500, "oops"), E_FAIL, false, "", "HTTP 500"},
        {"no envelope", Reply(200, "<html/>"), E_PLMCSA_BADANSWER, false, "", "not a response"},
        {"server failure", Reply(200, Envelope(TAVPLMCSA_STATE_FAILED)), S_OK, false, "", ""},
        {"job past its deadline", Reply(200, running), E_PLMCSA_TIMEOUT, true, "J7",
         "did not finish within 1 seconds"},
        {"status poll cut",
         [running](const FakeSeenRequest&, std::size_t index, TAVPLMCSATransportAnswer& answer) {
             // The command itself is answered and names job J7; only the poll after it is cut. The
             // work may be going on, so the answer counts as lost.
             if (index == 0) {
                 answer.status = 200;
                 answer.body = running;
                 return S_OK;
             }
             answer.errorText = "the answer was cut";
             return E_FAIL;
         },
         E_FAIL, true, "J7", "the answer was cut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFakeTransport fake(c.answer);
        // The one-second limit in the job case comes from the fixture's settings, as the call sets
        // none itself.
        const TAVPLMCSAServerCallResult result =
            TAVPLMCSAServerSession(m_context).Send(TAVPLMCSAServerCall::Command("commit"));
        // The code speaks of the exchange and not of the command: a failed state in a readable
        // envelope still gives S_OK, and the failure is found in the envelope.
        EXPECT_EQ(result.code, c.code);
        // HTTP 500 and a page that is no envelope are answers, so nothing was lost. A cut
        // connection, a timeout or an unfinished job leaves the outcome open.
        EXPECT_EQ(result.answerLost, c.lost);
        // The job id survives the failure, so the sender can ask for the status of J7 later
        // instead of repeating the command.
        EXPECT_EQ(result.jobId.str(), c.jobId);
        EXPECT_NE(result.cause.str().find(c.cause), std::string::npos) << result.cause.str();
    }
}

// The intermediate state would make Send go on polling; AskJobStatus hands it back after one
// request and leaves any waiting to the caller.
TEST_F(FrameworkTest, AskingAJobsStatusIsOneRequestWithoutWaiting) {
    ScopedFakeTransport fake(
        FakeTransport::Always(Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J1\"")));
    const TAVPLMCSAServerCallResult result = TAVPLMCSAServerSession(m_context).AskJobStatus("J1");
    ASSERT_TRUE(result.Succeeded()) << result.cause.str();
    EXPECT_EQ(result.GetState(), TAVPLMCSA_STATE_INTERMEDIATE);
    ASSERT_EQ(fake->Count(), 1u);
    EXPECT_EQ(fake->Seen()[0].url, std::string(kServerUrl) + "/plmcsa/status/J1");
}

TEST_F(FrameworkTest, ACancelCheckOfTheOwnerEndsTheHandlersCall) {
    // An hour is far longer than the test runs, so the call can only end through the cancel check
    // and not by reaching its deadline.
    UseJobTimeout(3600);
    std::atomic<bool> stop{false};
    ScopedFakeTransport fake(
        [&](const FakeSeenRequest&, std::size_t index, TAVPLMCSATransportAnswer& answer) {
            // Index 0 starts the job with the flag still false; index 1, the first poll, raises
            // it. The check then ends the call before a third request, hence the count of two.
            stop = index >= 1; // the owner stops while the job runs
            answer.status = 200;
            answer.body = Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J1\"");
            return S_OK;
        });
    auto handler = MakeHandler();
    // The check has to be set before ExecuteCommand, which does not return until the job ends or
    // is stopped.
    handler->SetCancelCheck([&] { return stop.load(); });
    handler->InitServerRequest();
    EXPECT_EQ(handler->ExecuteCommand(), E_PLMCSA_CANCELLED);
    EXPECT_EQ(fake->Count(), 2u);
}

TEST_F(FrameworkTest, ACallMadeFromAHandlerLeavesItsParametersAsTheyWere) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    auto handler = MakeHandler();
    handler->InitServerRequest();
    handler->AddRequestParameter("FileName", "checkin.xml");
    // The call starts from the handler's parameters but owns its copy, so replacing "Command" and
    // removing "FileName" below must not show up in the handler.
    TAVPLMCSAServerCall call = handler->MakeServerCall("handleCommit");
    call.SetParameter("Command", "handleCommit");
    call.RemoveParameter("FileName");
    ASSERT_TRUE(handler->Call(call).Succeeded());
    // The handler still holds its first values and its own server command name, so it can make
    // further calls from the same starting point.
    EXPECT_EQ(handler->GetRequestParameters().Find("Command").str(), "search");
    EXPECT_EQ(handler->GetRequestParameters().Find("FileName").str(), "checkin.xml");
    EXPECT_EQ(handler->GetServerCommandName().str(), "handleSearchCommand");
    // The request document went as the body of the call.
    EXPECT_NE(fake->Seen()[0].Value("__body").find("bolt*"), std::string::npos);
}

// A call that names the parts of a successful answer it does not read gets its envelope
// without them, also when the answer is a job's end; a failure, a refusal or a call naming
// nothing gets the whole answer, and a text that is no envelope is refused as before.
TEST_F(FrameworkTest, ASuccessLeavesOutThePartsTheCallDoesNotRead) {
    // The part that may be left out. It stands before commanddata in the answer, so skipping it
    // must not disturb what follows.
    const std::string list = "<info><cadobjectlist><cadobject cadid=\"c1\" phid=\"P1\"/>"
                             "<cadobject cadid=\"c2\" phid=\"P2\"/></cadobjectlist></info>";
    const std::string data = "<commanddata><![CDATA[{\"response\":[]}]]></commanddata>";
    const std::string success =
        Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"JSON\"", list + data);
    const std::string failure =
        Envelope(TAVPLMCSA_STATE_FAILED, {}, list + "<error code=\"E1\">no</error>");
    struct Case {
        const char* name;
        std::string answer;
        bool job; // the answer ends a job the command started
        std::vector<std::string> unread;
        // Whether the info part must still be in the envelope, which is false just for a success
        // whose call named it.
        bool infoKept;
    };
    const std::vector<Case> cases = {
        {"success", success, false, {"info"}, false},
        {"success of a job", success, true, {"info"}, false},
        {"nothing named", success, false, {}, true},
        {"another part named", success, false, {"message"}, true},
        {"failure", failure, false, {"info"}, true},
        {"failure of a job", failure, true, {"info"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFakeTransport fake(
            [&](const FakeSeenRequest&, std::size_t index, TAVPLMCSATransportAnswer& answer) {
                answer.status = 200;
                // For a job the opening answer carries the same list but is not the final one, so
                // the requirement applies to the answer of the poll that follows.
                answer.body = c.job && index == 0
                                  ? Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J1\"", list)
                                  : c.answer;
                return S_OK;
            });
        TAVPLMCSAServerCall call = TAVPLMCSAServerCall::Command("handleMetadata");
        call.unreadOnSuccess = c.unread;
        const TAVPLMCSAServerCallResult result = TAVPLMCSAServerSession(m_context).Send(call);
        // This holds for the failure rows too, because a failed state that arrived in a readable
        // envelope is a call that succeeded.
        ASSERT_TRUE(result.Succeeded()) << result.cause.str();
        const KORIDOMElement root = result.envelope.GetDocumentElement();
        EXPECT_EQ(root.GetFirstChildElement("info").IsNull(), !c.infoKept);
        KORUnicodeString text;
        result.envelope.Serialize(text);
        // The expected text is made by parsing and serializing the whole answer the same way, so
        // only content can differ and not the way it is written.
        if (c.infoKept) {
            KORIXMLDOMDocumentBuilder builder;
            KORIDOMDocument whole;
            ASSERT_EQ(builder.Parse(c.answer, whole), S_OK);
            KORUnicodeString expected;
            whole.Serialize(expected);
            EXPECT_EQ(text.str(), expected.str());
        } else {
            // Leaving out info must keep the root's attributes and the command data, as these are
            // what the caller goes on to read.
            EXPECT_EQ(root.GetAttribute("state").str(), TAVPLMCSA_STATE_SUCCESSFUL);
            EXPECT_EQ(root.GetAttribute("format").str(), "JSON");
            EXPECT_EQ(root.GetFirstChildElement("commanddata").GetTextContent().str(),
                      "{\"response\":[]}");
        }
    }
    // A document type, an info element that is never closed and a wrong root element. Two of them
    // hold the very part being skipped, so skipping must not hide that the text is no envelope.
    for (const std::string& bad :
         {std::string("<!DOCTYPE response><response state=\"StateSuccessful\"/>"),
          std::string("<response state=\"StateSuccessful\"><info>"),
          std::string("<other state=\"StateSuccessful\"><info/></other>")}) {
        SCOPED_TRACE(bad);
        ScopedFakeTransport fake(FakeTransport::Always(bad));
        TAVPLMCSAServerCall call = TAVPLMCSAServerCall::Command("handleMetadata");
        call.unreadOnSuccess = {"info"};
        EXPECT_EQ(TAVPLMCSAServerSession(m_context).Send(call).code, E_PLMCSA_BADANSWER);
    }
}

} // namespace
