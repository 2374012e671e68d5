/*
 * Runs command handlers against a scripted transport and checks both ends: the requests the
 * transport saw, and the response object with its Response.xml. A typical test installs the
 * script, makes a handler from the fixture's objects, calls InitServerRequest and then
 * ExecuteCommand. A negative result means that no usable answer was obtained or stored, while a
 * failure reported by the server itself gives a non-negative result and is passed on. The response
 * object is shared by all handlers of a test, so loops that publish once per case call SetUp
 * again. Cancellation through CancelAll is shared by all handlers and has to be lifted after use.
 */
#include "FrameworkTestSupport.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so the time limits in the tests
// hold.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The check is an EXPECT because an ASSERT needs a function that returns void. After a failed
// parse the caller still gets a document object, and the log shows the text that did not parse.
KORIDOMDocument Parse(const std::string& text) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    EXPECT_EQ(builder.Parse(text, document), S_OK) << text;
    return document;
}

// Checks that the response was published as a failure naming the command and the cause, and
// that Response.xml holds the same text.
void ExpectFailureResponse(const TAVPLMCSAResponse_var& response, const std::string& file,
                           const std::string& cause) {
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(response->IsPublished());
    EXPECT_EQ(response->GetState(), TAVPLMCSA_STATE_FAILED);
    const std::string text = response->GetResponseText().str();
    // The published text is parsed again, so the checks cover what a reader of the text gets and
    // not only the getters of the response.
    const KORIDOMElement root = Parse(text).GetDocumentElement();
    EXPECT_EQ(root.GetAttribute("result"), "failure");
    EXPECT_EQ(root.GetAttribute("state"), TAVPLMCSA_STATE_FAILED);
    const KORUnicodeString message = root.GetFirstChildElement("error").GetTextContent();
    // This is the command name MakeHandler sets. The cause needs to be only a part of the message.
    EXPECT_TRUE(message.Contains("search")) << message.str();
    EXPECT_TRUE(message.Contains(cause)) << message.str();
    EXPECT_TRUE(response->GetErrorMessage().Contains(cause));
    EXPECT_EQ(response->GetXMLFilePath(), file);
    EXPECT_EQ(TestTempDir::ReadText(file), text);
}

TEST_F(FrameworkTest, SendsTheServerCommandWithParametersAndTheRequestAsItIsAtSendTime) {
    // Whatever is sent gets the same successful answer, so the test can look at the request alone.
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    auto handler = MakeHandler();
    ASSERT_EQ(handler->InitServerRequest(), S_OK);
    handler->AddRequestParameter("TransactionUID", "uid-1");
    handler->AddRequestParameter("version", "1");
    handler->AddRequestParameter("version", "2"); // insert replaces
    // The handler changes the request after InitServerRequest: the server must see it.
    KORIDOMElement root = m_request->GetRootElement();
    root.SetAttribute("status", "changed");
    root.AppendNewElement("cadobjectlist")
        .AppendNewElement("cadobject")
        .SetAttribute("cadid", "42");

    ASSERT_EQ(handler->ExecuteCommand(), S_OK);
    // This copy keeps the recorded requests alive while the reference below points into it.
    const auto seen = fake->Seen();
    ASSERT_EQ(seen.size(), 1u);
    const FakeSeenRequest& sent = seen[0];
    EXPECT_EQ(sent.method, "POST");
    // The path ends in the server command given to the constructor, while the client's command
    // name, search, travels in the Command part.
    EXPECT_EQ(sent.url, std::string(kServerUrl) + "/plmcsa/command/handleSearchCommand");
    // These are the two different timeouts of TestSettings, so swapped values would show.
    EXPECT_EQ(sent.timeoutSeconds, 17);
    EXPECT_EQ(sent.connectTimeoutSeconds, 3);
    EXPECT_FALSE(sent.cancelledAtSend);

    // The whole list is compared, which fixes the order of the parts and their number. Had the
    // second version value been added instead of replacing the first, there would be six names and
    // not five.
    std::vector<std::string> names;
    for (const auto& part : sent.parts) {
        names.push_back(part.name.str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Command", "TransactionUID", "version", "__body",
                                               "__bodyformat"}));
    EXPECT_EQ(sent.Value("Command"), "search");
    EXPECT_EQ(sent.Value("TransactionUID"), "uid-1");
    EXPECT_EQ(sent.Value("version"), "2");
    EXPECT_EQ(sent.Value("__bodyformat"), "XML");
    EXPECT_EQ(sent.Part("__body")->contentType, "application/xml");
    // The body has no file name here because no FileName parameter was added; the next test adds
    // one.
    EXPECT_TRUE(sent.Part("__body")->fileName.IsEmpty());

    // The body holds the changes made after InitServerRequest as well as the query the fixture
    // loaded, so the whole document was sent.
    const KORIDOMElement body = Parse(sent.Value("__body")).GetDocumentElement();
    EXPECT_EQ(body.GetTagName(), "request");
    EXPECT_EQ(body.GetAttribute("status"), "changed");
    EXPECT_EQ(body.FindFirstDescendant("cadobject").GetAttribute("cadid"), "42");
    EXPECT_EQ(body.FindFirstDescendant("query").GetAttribute("name"), "bolt*");
}

TEST_F(FrameworkTest, ExplicitBodyReplacesTheRequestDocument) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    auto handler = MakeHandler("handleXCheckinExCommand");
    ASSERT_EQ(handler->InitServerRequest(), S_OK);
    // The format given with the body decides both the __bodyformat part and the content type: JSON
    // gives application/json, where the request document went out as application/xml.
    handler->SetRequestBody(R"({"input":[{"cadid":"1"}]})", "JSON");
    // This parameter also becomes the file name of the __body part.
    handler->AddRequestParameter("FileName", "checkinfiles.xml");
    ASSERT_EQ(handler->ExecuteCommand(), S_OK);
    ASSERT_EQ(fake->Count(), 1u);
    const FakeSeenRequest sent = fake->Seen()[0];
    EXPECT_EQ(sent.Value("__body"), R"({"input":[{"cadid":"1"}]})");
    EXPECT_EQ(sent.Value("__bodyformat"), "JSON");
    EXPECT_EQ(sent.Part("__body")->contentType, "application/json");
    EXPECT_EQ(sent.Part("__body")->fileName, "checkinfiles.xml");

    // Without the explicit body the request document travels again.
    handler->ClearRequestBody();
    // The same handler sends again without another InitServerRequest, and its second request is
    // entry 1 of the recorded ones.
    ASSERT_EQ(handler->ExecuteCommand(), S_OK);
    EXPECT_EQ(Parse(fake->Seen()[1].Value("__body")).GetDocumentElement().GetTagName(), "request");
    EXPECT_EQ(fake->Seen()[1].Value("__bodyformat"), "XML");
}

TEST_F(FrameworkTest, SuccessEnvelopeLandsInTheResponse) {
    // The answer carries its two kinds of content at once: elements below info, and JSON as plain
    // text in commanddata.
    const std::string envelope = Envelope(
        TAVPLMCSA_STATE_SUCCESSFUL, "format=\"XML\"",
        "<info><cadobjectlist><cadobject cadid=\"7\" filename=\"bolt.prt\"/></cadobjectlist>"
        "</info><commanddata><![CDATA[{\"k\":\"v\"}]]></commanddata>");
    ScopedFakeTransport fake(FakeTransport::Always(envelope));
    auto handler = MakeHandler();
    ASSERT_EQ(handler->InitServerRequest(), S_OK);
    ASSERT_EQ(handler->ExecuteCommand(), S_OK);

    EXPECT_TRUE(m_response->IsPublished());
    EXPECT_TRUE(m_response->IsSuccessful());
    EXPECT_EQ(m_response->GetState(), TAVPLMCSA_STATE_SUCCESSFUL);
    EXPECT_EQ(m_response->GetFormat(), "XML");
    EXPECT_EQ(m_response->GetInfoNode().FindFirstDescendant("cadobject").GetAttribute("cadid"),
              "7");
    EXPECT_EQ(m_response->GetCommandDataNode().GetTextContent(), "{\"k\":\"v\"}");
    EXPECT_EQ(m_response->GetRootNode().GetTagName(), "response");

    const std::string text = m_response->GetResponseText().str();
    // An element from the server's answer is found again after parsing the text, so publishing
    // kept the content and not just the state.
    EXPECT_EQ(
        Parse(text).GetDocumentElement().FindFirstDescendant("cadobject").GetAttribute("filename"),
        "bolt.prt");
    // The test never sets this path. It comes from the request folder that the fixture gave to the
    // response.
    EXPECT_EQ(m_response->GetXMLFilePath(), ResponseFile());
    EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), text);
    // Mode 0600 lets only the owner read and write the file.
    EXPECT_EQ(TestTempDir::Mode(ResponseFile()), 0600) << "a response may carry a credential";
    // The exact list shows that writing leaves no temporary file behind, and that Request.xml, for
    // which the fixture only sets a path, is not created.
    EXPECT_EQ(m_dir.List(), (std::vector<std::string>{"Response.xml"}));
}

TEST_F(FrameworkTest, JsonEnvelopeContentIsTheCommandData) {
    // A CDATA section cannot contain ]]> because that ends it. The sender splits it: the first
    // section ends after ]] and the second begins with >. The reader has to join both, so the
    // value of "a" becomes ]]> again.
    ScopedFakeTransport fake(FakeTransport::Always(
        Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"JSON\"",
                 "<commanddata><![CDATA[{\"response\":[{\"a\":\"]]]]><![CDATA[>\"}]}]]>"
                 "</commanddata>")));
    auto handler = MakeHandler();
    handler->InitServerRequest();
    ASSERT_EQ(handler->ExecuteCommand(), S_OK);
    // With the JSON format, GetContent gives the text of commanddata without the envelope around
    // it.
    EXPECT_EQ(m_response->GetFormat(), "JSON");
    EXPECT_EQ(m_response->GetContent(), "{\"response\":[{\"a\":\"]]>\"}]}");
}

TEST_F(FrameworkTest, ServerFailureEnvelopeIsPassedThrough) {
    ScopedFakeTransport fake(FakeTransport::Always(
        Envelope(TAVPLMCSA_STATE_FAILED, {},
                 "<error code=\"OMRA0000000042\"><![CDATA[No object matches]]></error>")));
    auto handler = MakeHandler();
    handler->InitServerRequest();
    const HRESULT hr = handler->ExecuteCommand();
    // Compare the transport failures in the next test, which give a negative result although both
    // kinds publish a failed state.
    EXPECT_GE(hr, 0) << "the server answered; its failure is the integration's answer";
    EXPECT_TRUE(m_response->IsPublished());
    EXPECT_FALSE(m_response->IsSuccessful());
    EXPECT_EQ(m_response->GetState(), TAVPLMCSA_STATE_FAILED);
    // The message is exactly the server's own. ExpectFailureResponse would not fit here, as it
    // wants the command name in the message.
    EXPECT_EQ(m_response->GetErrorMessage(), "No object matches");
    EXPECT_EQ(m_response->GetErrorCode(), "OMRA0000000042");
    const KORIDOMElement root = Parse(m_response->GetResponseText().str()).GetDocumentElement();
    // The code has to survive in the published text too, not only in the getter.
    EXPECT_EQ(root.GetFirstChildElement("error").GetAttribute("code"), "OMRA0000000042");
    EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), m_response->GetResponseText().str());
}

TEST_F(FrameworkTest, TransportAndHttpFailuresGiveNegativeResultAndNamedCause) {
    // Each script fakes one way to get no usable answer. A negative return value stands for a
    // failed transfer; S_OK with a status stands for an HTTP answer, good or bad.
    const struct {
        const char* what;
        FakeTransport::Script script;
        HRESULT expected; // 0: any negative code
        const char* cause;
    } cases[] = {
        {"no connection",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             // The text the transport gives is expected as the cause in the published message.
             answer.errorText = "connection refused by plm.example";
             return E_FAIL;
         },
         E_FAIL, "connection refused by plm.example"},
        {"transport timeout without text",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer&) {
             // The transport gives no text, so the handler has to supply a cause of its own, and
             // the code must come through unchanged.
             return E_PLMCSA_TIMEOUT;
         },
         E_PLMCSA_TIMEOUT, "cannot be reached"},
        {"HTTP 500",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             // The body carries a marker that the check at the end of the loop looks for. The
             // message should name the status and quote none of the body.
             answer.status = 500;
             answer.body = "<html>trace: password=BODY-SECRET-9</html>";
             return S_OK;
         },
         0, "HTTP 500"},
        {"HTTP 401",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             // Unlike other bad statuses, 401 has its own code, so a caller can tell a session
             // problem from a server error.
             answer.status = 401;
             return S_OK;
         },
         E_PLMCSA_SESSION, "HTTP 401"},
        {"HTML instead of an envelope",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             // This body is well-formed XML, so a successful parse is not enough to accept an
             // answer.
             answer.status = 200;
             answer.body = "<html><body>Maintenance BODY-SECRET-9</body></html>";
             return S_OK;
         },
         0, "not a response envelope"},
        {"plain text",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             // This one is not XML at all, yet it leads to the same cause as the well-formed page
             // above.
             answer.status = 200;
             answer.body = "Internal error BODY-SECRET-9";
             return S_OK;
         },
         0, "not a response envelope"},
        {"envelope with a document type",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             // Behind the document type stands an envelope with a valid state, so it is the
             // document type with its entity that makes this answer unacceptable.
             answer.status = 200;
             answer.body = "<!DOCTYPE response [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
                           Envelope(TAVPLMCSA_STATE_SUCCESSFUL, {}, "<info>&x;</info>");
             return S_OK;
         },
         0, "not a response envelope"},
        {"envelope without state",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             // The root element is right, but without a state the handler could not tell whether
             // the command ended, failed or still runs.
             answer.status = 200;
             answer.body = "<response cname=\"search\"/>";
             return S_OK;
         },
         0, "not a response envelope"},
        {"empty answer",
         [](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
             answer.status = 200;
             return S_OK;
         },
         0, "not a response envelope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh response is needed for each case, or IsPublished would still be true from the
        // case before. Response.xml stays in the folder, so comparing it with the text also shows
        // that the old file was replaced.
        SetUp();
        ScopedFakeTransport fake(c.script);
        auto handler = MakeHandler();
        handler->InitServerRequest();
        const HRESULT hr = handler->ExecuteCommand();
        EXPECT_LT(hr, 0);
        // A zero in the table can mean "any negative code" because zero itself is never an
        // accepted result here.
        if (c.expected != 0) {
            EXPECT_EQ(hr, c.expected);
        }
        ExpectFailureResponse(m_response, ResponseFile(), c.cause);
        EXPECT_FALSE(m_response->GetResponseText().Contains("BODY-SECRET-9"))
            << "the failure names the cause, not the answer's body";
    }
}

TEST_F(FrameworkTest, NoTransportInstalledIsAFailureResponse) {
    // Even without a transport the caller gets a complete failure response, both in the object and
    // in the file.
    TAVPLMCSATransport::Install(nullptr);
    auto handler = MakeHandler();
    handler->InitServerRequest();
    EXPECT_LT(handler->ExecuteCommand(), 0);
    ExpectFailureResponse(m_response, ResponseFile(), "no connection");
}

TEST_F(FrameworkTest, JobIsPolledUntilItsFinalState) {
    const std::string final =
        Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"XML\"", "<info><done count=\"3\"/></info>");
    ScopedFakeTransport fake(
        [&](const FakeSeenRequest&, std::size_t index, TAVPLMCSATransportAnswer& answer) {
            answer.status = 200;
            // The index counts requests from 0: request 0 is the command, 1 and 2 are polls still
            // answered as running, and 3 is the poll that gets the final answer. The job
            // identifier has a space and a slash on purpose, which must become %20 and %2F; a bare
            // slash would make two path segments.
            answer.body =
                index < 3 ? Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J 42/7\"") : final;
            return S_OK;
        });
    auto handler = MakeHandler();
    handler->InitServerRequest();
    const auto start = Clock::now();
    ASSERT_EQ(handler->ExecuteCommand(), S_OK);
    // With the default job timeout of one second, three polls have to fit into that second. The
    // other half second is slack for a slow machine.
    EXPECT_LT(SecondsSince(start), 1.5);

    const auto seen = fake->Seen();
    ASSERT_EQ(seen.size(), 4u) << "one command and three status polls";
    for (std::size_t i = 1; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, "POST");
        // The job identifier is encoded into one path segment.
        EXPECT_EQ(seen[i].url, std::string(kServerUrl) + "/plmcsa/status/J%2042%2F7");
        // A poll repeats neither the parameters nor the request document; the identifier in the
        // path is enough.
        EXPECT_TRUE(seen[i].parts.empty());
    }
    EXPECT_TRUE(m_response->IsSuccessful());
    // Only the final envelope has this element, so the response holds the last answer and not one
    // of the running ones.
    EXPECT_FALSE(m_response->GetInfoNode().GetFirstChildElement("done").IsNull());
    EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), m_response->GetResponseText().str());
    EXPECT_EQ(Parse(m_response->GetResponseText().str()).GetDocumentElement().GetAttribute("state"),
              TAVPLMCSA_STATE_SUCCESSFUL);
}

TEST_F(FrameworkTest, JobEndingInFailureIsTheAnswer) {
    ScopedFakeTransport fake([](const FakeSeenRequest&, std::size_t index,
                                TAVPLMCSATransportAnswer& answer) {
        answer.status = 200;
        // The job starts normally and fails later, so the failure arrives in answer to a poll and
        // not to the command.
        answer.body = index == 0 ? Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J1\"")
                                 : Envelope(TAVPLMCSA_STATE_FAILED, {},
                                            "<error code=\"E1\"><![CDATA[job failed]]></error>");
        return S_OK;
    });
    auto handler = MakeHandler();
    handler->InitServerRequest();
    // A job that ends in failure is treated like a command that fails at once: the server
    // answered, so the result is not negative.
    EXPECT_GE(handler->ExecuteCommand(), 0);
    EXPECT_EQ(m_response->GetState(), TAVPLMCSA_STATE_FAILED);
    EXPECT_EQ(m_response->GetErrorMessage(), "job failed");
}

TEST_F(FrameworkTest, FailedStatusPollIsAFailure) {
    ScopedFakeTransport fake(
        [](const FakeSeenRequest&, std::size_t index, TAVPLMCSATransportAnswer& answer) {
            // The second answer has a well-formed running envelope but status 500. The status
            // decides, otherwise the handler would go on polling.
            answer.status = index == 0 ? 200 : 500;
            answer.body = Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J1\"");
            return S_OK;
        });
    auto handler = MakeHandler();
    handler->InitServerRequest();
    EXPECT_LT(handler->ExecuteCommand(), 0);
    ExpectFailureResponse(m_response, ResponseFile(), "HTTP 500");
    // One command and one poll: a failed poll is not tried again.
    EXPECT_EQ(fake->Count(), 2u);
}

TEST_F(FrameworkTest, JobThatNeverEndsStopsAtTheJobTimeout) {
    // No answer ever ends the job, so only the one-second timeout of TestSettings can.
    ScopedFakeTransport fake(
        FakeTransport::Always(Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J-forever\"")));
    auto handler = MakeHandler();
    handler->InitServerRequest();
    const auto start = Clock::now();
    const HRESULT hr = handler->ExecuteCommand();
    const double elapsed = SecondsSince(start);
    EXPECT_EQ(hr, E_PLMCSA_TIMEOUT);
    // The lower limit is a little under one second to allow for timing error, and still proves
    // that the handler waited. The upper one leaves room for a slow machine.
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 2.5);
    EXPECT_GE(fake->Count(), 3u) << "it polled while it waited";
    // Waits of a constant 50 ms would give about 20 polls in one second, well above this limit.
    // The lower limit of three means the command and at least two polls.
    EXPECT_LE(fake->Count(), 12u) << "waits grow between polls";
    // The number in the message is the configured timeout, so it changes with TestSettings.
    ExpectFailureResponse(m_response, ResponseFile(), "did not finish within 1 seconds");
}

TEST_F(FrameworkTest, CancellationEndsPolling) {
    UseJobTimeout(20);
    const struct {
        const char* what;
        bool all;
    } cases[] = {{"RequestCancel", false}, {"CancelAll", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // SetUp has just put the timeout back to one second. With 20 seconds, an end within the
        // 1.5 seconds checked below can only come from the cancellation.
        UseJobTimeout(20);
        auto handler = MakeHandler();
        // The script refers to the thread and the handler, so both are declared before the
        // transport that holds the script.
        std::thread canceller;
        ScopedFakeTransport fake(
            [&](const FakeSeenRequest&, std::size_t index, TAVPLMCSATransportAnswer& answer) {
                // Request 0 is the command, so index 1 is the first poll.
                if (index == 1) {
                    // While the first status poll runs, the user cancels from another thread.
                    canceller = std::thread([&] {
                        if (c.all) {
                            // The static call names no handler, yet it must reach the one that is
                            // polling.
                            TAVPLMCSACmdHdlr::CancelAll(true);
                        } else {
                            handler->RequestCancel();
                        }
                    });
                    // Joining before the answer is returned makes the test exact: the cancellation
                    // is in place when the handler gets the answer, so no third request may
                    // follow. It also means that cancelling must not wait for the running command,
                    // or both threads would hang here.
                    canceller.join();
                }
                answer.status = 200;
                answer.body = Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J1\"");
                return S_OK;
            });
        handler->InitServerRequest();
        const auto start = Clock::now();
        const HRESULT hr = handler->ExecuteCommand();
        EXPECT_EQ(hr, E_PLMCSA_CANCELLED);
        EXPECT_LT(SecondsSince(start), 1.5);
        EXPECT_EQ(fake->Count(), 2u) << "no poll after the cancellation";
        // CancelOperation cancels nothing itself. It reports the state: negative once cancelled,
        // S_OK otherwise, as the check after the loop shows.
        EXPECT_LT(handler->CancelOperation(), 0);
        ExpectFailureResponse(m_response, ResponseFile(), "cancelled");
        // Without this the handlers made afterwards would start out cancelled.
        TAVPLMCSACmdHdlr::CancelAll(false);
    }
    // A fresh handler is not cancelled once CancelAll is lifted.
    EXPECT_EQ(MakeHandler()->CancelOperation(), S_OK);
}

TEST_F(FrameworkTest, TransportSeesTheCancellation) {
    UseJobTimeout(20);
    auto handler = MakeHandler();
    // The cancellation comes before InitServerRequest, so preparing the request must not clear it.
    handler->RequestCancel();
    ScopedFakeTransport fake(
        [](const FakeSeenRequest& request, std::size_t, TAVPLMCSATransportAnswer& answer) {
            // The fake answers with success unless the cancellation was visible to it at send
            // time. A handler that did not pass it on would therefore get S_OK and fail the test.
            if (request.cancelledAtSend) {
                answer.errorText = "the transfer was cancelled";
                return E_PLMCSA_CANCELLED;
            }
            answer.status = 200;
            answer.body = Envelope(TAVPLMCSA_STATE_SUCCESSFUL);
            return S_OK;
        });
    handler->InitServerRequest();
    EXPECT_EQ(handler->ExecuteCommand(), E_PLMCSA_CANCELLED);
    ExpectFailureResponse(m_response, ResponseFile(), "cancelled");
}

TEST_F(FrameworkTest, GetCommandStatusReplacesTheResponse) {
    ScopedFakeTransport fake([](const FakeSeenRequest&, std::size_t index,
                                TAVPLMCSATransportAnswer& answer) {
        // No command is sent here, so both requests are polls. The first still says running, which
        // shows that GetCommandStatus itself polls until a final state.
        answer.status = 200;
        answer.body = index == 0 ? Envelope(TAVPLMCSA_STATE_INTERMEDIATE, "jobid=\"J9\"")
                                 : Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"JSON\"",
                                            "<commanddata><![CDATA[{\"ok\":1}]]></commanddata>");
        return S_OK;
    });
    auto handler = MakeHandler();
    // The old values prove that both outputs are really set by the call.
    KORUnicodeString status = "old";
    KORUnicodeString format = "old";
    ASSERT_EQ(handler->GetCommandStatus("J9", status, format), S_OK);
    EXPECT_EQ(status, TAVPLMCSA_STATE_SUCCESSFUL);
    EXPECT_EQ(format, "JSON");
    EXPECT_EQ(m_response->GetContent(), "{\"ok\":1}");
    EXPECT_EQ(Parse(m_response->GetResponseText().str()).GetDocumentElement().GetAttribute("state"),
              TAVPLMCSA_STATE_SUCCESSFUL);
    // The second poll uses the identifier given by the caller, in the same path as the polls of
    // ExecuteCommand.
    EXPECT_EQ(fake->Seen()[1].url, std::string(kServerUrl) + "/plmcsa/status/J9");
}

// Text and Response.xml always agree: once a response was published, the final answer of a
// polled job that replaces its text replaces the file as well.
TEST_F(FrameworkTest, GetCommandStatusKeepsTextAndFileInAgreement) {
    ScopedFakeTransport fake(FakeTransport::Always(
        Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"XML\"", "<info><final/></info>")));
    auto handler = MakeHandler();
    // This publishes a response first, so there is already a file that could fall behind when the
    // poll replaces the text.
    ASSERT_EQ(handler->ExecuteAsynchronousCommand(), S_OK);
    ASSERT_TRUE(m_response->IsPublished());
    KORUnicodeString status;
    KORUnicodeString format;
    ASSERT_EQ(handler->GetCommandStatus("J5", status, format), S_OK);
    EXPECT_FALSE(Parse(m_response->GetResponseText().str())
                     .GetDocumentElement()
                     .FindFirstDescendant("final")
                     .IsNull());
    // The test never calls WriteResponseContent, so GetCommandStatus has to bring the file up to
    // date itself.
    EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), m_response->GetResponseText().str());
}

TEST_F(FrameworkTest, GetRequestToTheServer) {
    ScopedFakeTransport fake(
        [](const FakeSeenRequest& request, std::size_t, TAVPLMCSATransportAnswer& answer) {
            // The address picks the outcome: an HTTP error with a body, a failed transfer, or a
            // good answer.
            if (request.url.find("/missing") != std::string::npos) {
                answer.status = 404;
                answer.body = "not here";
            } else if (request.url.find("/down") != std::string::npos) {
                answer.errorText = "connection refused";
                return E_FAIL;
            } else {
                answer.status = 200;
                answer.body = R"({"services":[]})";
            }
            return S_OK;
        });
    auto handler = MakeHandler();
    KORUnicodeString body = "unchanged";
    ASSERT_EQ(
        handler->SendGetRequestToServer("http://registry.example/api/v1/services?id=T1", body),
        S_OK);
    EXPECT_EQ(body, R"({"services":[]})");
    const FakeSeenRequest sent = fake->Seen()[0];
    EXPECT_EQ(sent.method, "GET");
    // The address goes out exactly as given, query included, and is not put behind the server URL
    // of the settings.
    EXPECT_EQ(sent.url, "http://registry.example/api/v1/services?id=T1");
    EXPECT_TRUE(sent.parts.empty());
    // The request timeout of the settings applies to GET requests as well.
    EXPECT_EQ(sent.timeoutSeconds, 17);

    // The marker is set again because the successful call replaced it. Both failures must leave it
    // alone, so the text of the 404 answer does not reach the caller as if it were a result.
    body = "unchanged";
    EXPECT_LT(handler->SendGetRequestToServer("http://registry.example/missing", body), 0);
    EXPECT_LT(handler->SendGetRequestToServer("http://registry.example/down", body), 0);
    EXPECT_EQ(body, "unchanged");
    EXPECT_FALSE(m_response->IsPublished()) << "a GET leaves the response to the handler";
}

TEST_F(FrameworkTest, InternalCommandLeavesTheResponseAlone) {
    ScopedFakeTransport fake(FakeTransport::Always(
        Envelope(TAVPLMCSA_STATE_SUCCESSFUL, "format=\"JSON\"",
                 "<commanddata><![CDATA[{\"response\":[{\"ticket\":[]}]}]]></commanddata>")));
    auto handler = MakeHandler();
    // The handler now has two server commands: handleSearchCommand from its constructor and this
    // one. The address checked below shows that the internal command uses the second.
    handler->SetInternalCommandName("getTicketForCheckout");
    handler->SetRequestBody("{\"input\":[]}", "JSON");
    KORIDOMDocument answer;
    // The work takes two steps: this call gives the answer as a document, and
    // ProcessInternalServerResponse then takes the command data out of it.
    ASSERT_EQ(handler->ExecuteInternalCommand(answer, "check-out tickets"), S_OK);
    EXPECT_EQ(fake->Seen()[0].url,
              std::string(kServerUrl) + "/plmcsa/command/getTicketForCheckout");
    KORUnicodeString json;
    ASSERT_EQ(handler->ProcessInternalServerResponse(answer, json, "check-out tickets"), S_OK);
    EXPECT_EQ(json, "{\"response\":[{\"ticket\":[]}]}");
    EXPECT_FALSE(m_response->IsPublished());
    // No file may appear either, since Response.xml belongs to the handler's own command.
    EXPECT_TRUE(m_dir.List().empty());

    // An answer without command data is a failure.
    KORUnicodeString none = "unchanged";
    // A successful state alone is not enough here, because the caller needs the data. A null
    // document is refused as well.
    EXPECT_LT(handler->ProcessInternalServerResponse(Parse(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)),
                                                     none, {}),
              0);
    EXPECT_LT(handler->ProcessInternalServerResponse(KORIDOMDocument(), none, {}), 0);
}

TEST_F(FrameworkTest, MissingObjectsGiveInvalidArgumentAndNoRequest) {
    // The transport would answer anything with success, so a request sent by mistake would show in
    // the result and in the count.
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    const struct {
        const char* what;
        bool context;
        bool request;
        bool response;
    } cases[] = {
        {"no client context", false, true, true},
        {"no request", true, false, true},
        {"no response", true, true, false},
        {"nothing", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler is put together by hand because MakeHandler always hands over all the
        // objects.
        KORVar<ProbeCmdHdlr> handler(new ProbeCmdHdlr("handleSearchCommand"));
        handler->SetCommandName("search");
        // A setter has to refuse a null object at once, so its success must equal the flag of the
        // case. Without a context, for example, the call must not return S_OK, and false equals
        // false.
        EXPECT_EQ(handler->SetClientContext(c.context ? m_context
                                                      : TAVIPLMCSAClientContext_var()) == S_OK,
                  c.context);
        EXPECT_EQ(handler->SetRequestObject(c.request ? m_request : TAVPLMCSARequest_var()) == S_OK,
                  c.request);
        EXPECT_EQ(handler->SetResponseObject(c.response ? m_response : TAVPLMCSAResponse_var()) ==
                      S_OK,
                  c.response);
        if (!c.request) {
            EXPECT_EQ(handler->InitServerRequest(), E_INVALIDARG);
        }
        // One missing object of the three is enough to stop each of these calls, whichever it is.
        EXPECT_EQ(handler->ExecuteCommand(), E_INVALIDARG);
        EXPECT_EQ(handler->ExecuteAsynchronousCommand(), E_INVALIDARG);
        KORUnicodeString status;
        KORUnicodeString format;
        EXPECT_EQ(handler->GetCommandStatus("J1", status, format), E_INVALIDARG);
        // The internal name is set first, so the missing context is the only reason left for the
        // error; the check after the loop covers the missing name.
        if (!c.context) {
            handler->SetInternalCommandName("getTicketForCheckout");
            KORIDOMDocument answer;
            EXPECT_EQ(handler->ExecuteInternalCommand(answer, {}), E_INVALIDARG);
        }
        // Building or writing content needs somewhere to put it, so these calls fail even before
        // any content exists.
        if (!c.response) {
            EXPECT_EQ(handler->CreateSuccessResponseContent(true, "x"), E_INVALIDARG);
            EXPECT_EQ(handler->CreateFailureResponseContent("x", "1", true), E_INVALIDARG);
            KORUnicodeString text;
            EXPECT_EQ(handler->WriteResponseContent(text), E_INVALIDARG);
        }
    }
    // The count covers all the cases of the loop together. The shared response must also be
    // untouched by the cases that did hand it over.
    EXPECT_EQ(fake->Count(), 0u);
    EXPECT_FALSE(m_response->IsPublished());

    // Operations that need other inputs.
    auto handler = MakeHandler();
    KORUnicodeString status;
    KORUnicodeString format;
    // From here on the handler has all its objects, so each error comes from an input of the call
    // itself: an empty identifier, name or address, no shared memory, or content not yet created.
    EXPECT_EQ(handler->GetCommandStatus("", status, format), E_INVALIDARG);
    KORIDOMDocument answer;
    EXPECT_EQ(handler->ExecuteInternalCommand(answer, {}), E_INVALIDARG) << "no internal name";
    KORUnicodeString value;
    EXPECT_EQ(handler->GetValidatedShmValue(value), E_INVALIDARG) << "no shared memory";
    KORUnicodeString body;
    EXPECT_EQ(handler->SendGetRequestToServer("", body), E_INVALIDARG);
    KORIDOMElement element;
    // CreateSuccessResponseContent or CreateFailureResponseContent has to come before tags,
    // attributes or writing.
    EXPECT_EQ(handler->AddTagToResponseContent("tag", element, {}, {}, "v"), E_INVALIDARG)
        << "no response content yet";
    EXPECT_EQ(handler->AddAttribToResponseContent({}, "a", "v"), E_INVALIDARG);
    EXPECT_EQ(handler->WriteResponseContent(value), E_INVALIDARG);
    EXPECT_EQ(fake->Count(), 0u);
}

TEST_F(FrameworkTest, HandlerWithoutServerCommandOrServerUrlFailsCleanly) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    // The empty server command differs from a missing object: there is a response object, so the
    // failure can be published and not only returned.
    auto handler = MakeHandler("");
    handler->InitServerRequest();
    EXPECT_LT(handler->ExecuteCommand(), 0);
    ExpectFailureResponse(m_response, ResponseFile(), "server command");

    // The first half has published a response, so the second needs a new one. The new context also
    // gets settings of its own below.
    SetUp();
    TAVPLMCSAClientSettings settings = TestSettings();
    settings.serverUrl = "";
    m_context->Initialize(settings);
    auto unset = MakeHandler();
    unset->InitServerRequest();
    EXPECT_LT(unset->ExecuteCommand(), 0);
    ExpectFailureResponse(m_response, ResponseFile(), "server URL");
    // One transport serves both halves, so this shows that neither sent anything.
    EXPECT_EQ(fake->Count(), 0u);
}

TEST_F(FrameworkTest, UnwritableResponseFileIsAFailure) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(TAVPLMCSA_STATE_SUCCESSFUL)));
    // A plain file stands where the folder should be. Creating a file below it fails for every
    // user, root included, which taking away write permission would not ensure.
    TestTempDir::WriteText(m_dir.Path("not-a-folder"), "x");
    m_response->SetRequestFolder(m_dir.Path("not-a-folder"));
    auto handler = MakeHandler();
    handler->InitServerRequest();
    // The server's answer was good, but a response that cannot be stored still makes the command
    // fail.
    EXPECT_LT(handler->ExecuteCommand(), 0);
    EXPECT_EQ(TestTempDir::ReadText(m_dir.Path("not-a-folder")), "x");
}

TEST_F(FrameworkTest, ResponseContentBuiltByTheHandler) {
    // There is no InitServerRequest and no transport, because building a response in the handler
    // needs neither.
    auto handler = MakeHandler();
    // With false the content is only prepared, and WriteResponseContent publishes it later. The
    // ]]> in the message checks that such text survives being written and parsed.
    ASSERT_EQ(handler->CreateSuccessResponseContent(false, "Checked in ]]> 3 files"), S_OK);
    KORIDOMElement list;
    ASSERT_EQ(handler->AddTagToResponseContent("cadobjectlist", list, {}, {}, {}), S_OK);
    KORIDOMElement object;
    // The third argument names the parent tag, so this element goes below cadobjectlist and the
    // note below cadobject. A parent must exist before its children are added.
    ASSERT_EQ(handler->AddTagToResponseContent("cadobject", object, "cadobjectlist", {}, {}), S_OK);
    KORIDOMElement note;
    // Written as one CDATA section, a]]>b would end after the a. The value has to read back whole
    // after parsing, which is checked further down.
    ASSERT_EQ(handler->AddTagToResponseContent("note", note, "cadobject", "CDATA", "a]]>b"), S_OK);
    EXPECT_EQ(handler->AddAttribToResponseContent("cadobject", "cadid", "7"), S_OK);
    // An unknown tag name is an error; the attribute or child is not quietly put somewhere else.
    EXPECT_LT(handler->AddAttribToResponseContent("missing", "cadid", "7"), 0);
    EXPECT_LT(handler->AddTagToResponseContent("x", note, "missing", {}, {}), 0);
    EXPECT_FALSE(m_response->IsPublished()) << "nothing is published before it is written";

    KORUnicodeString text;
    ASSERT_EQ(handler->WriteResponseContent(text), S_OK);
    // The caller, the response object and the file all get the same text.
    EXPECT_EQ(text, m_response->GetResponseText());
    EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), text.str());
    const KORIDOMElement root = Parse(text.str()).GetDocumentElement();
    EXPECT_EQ(root.GetAttribute("cname"), "search");
    EXPECT_EQ(root.GetAttribute("state"), TAVPLMCSA_STATE_SUCCESSFUL);
    EXPECT_EQ(root.GetFirstChildElement("message").GetTextContent(), "Checked in ]]> 3 files");
    const KORIDOMElement reparsed = root.FindFirstDescendant("cadobject");
    EXPECT_EQ(reparsed.GetAttribute("cadid"), "7");
    EXPECT_EQ(reparsed.GetFirstChildElement("note").GetTextContent(), "a]]>b");

    // With true the response is published at once: no write call follows, yet the file already
    // agrees. The new content also replaces the success published just before on the same object.
    ASSERT_EQ(handler->CreateFailureResponseContent("Failed to check in", "0x80004005", true),
              S_OK);
    EXPECT_EQ(m_response->GetState(), TAVPLMCSA_STATE_FAILED);
    EXPECT_EQ(m_response->GetErrorMessage(), "Failed to check in");
    EXPECT_EQ(TestTempDir::ReadText(ResponseFile()), m_response->GetResponseText().str());
}

TEST_F(FrameworkTest, ValidatedSharedMemoryValueNeedsSixFields) {
    auto handler = MakeHandler();
    // The test keeps its own reference to the shared memory, so it can change the text between
    // calls on one handler.
    TAVPLMCSASharedMemory_var shm(new TAVPLMCSASharedMemory());
    handler->SetFCSSharedMemoryObject(shm);
    // A value is valid with exactly five bars, which make six fields, and the fields may be empty.
    // So ||||| passes, 1|2|3|4|5 has only four bars, and a seventh field is one too many.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"1|2|3|4|5|6", true},    {"|||||", true}, {"1|2|3|4|5", false},
        {"1|2|3|4|5|6|7", false}, {"", false},     {"no fields", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        shm->Write(c.text);
        // The marker shows that a refused value leaves the output as it was, while a valid one is
        // copied whole and not split.
        KORUnicodeString value = "before";
        const HRESULT hr = handler->GetValidatedShmValue(value);
        EXPECT_EQ(SUCCEEDED(hr), c.valid);
        EXPECT_EQ(value, c.valid ? KORUnicodeString(c.text) : KORUnicodeString("before"));
    }
    // Text longer than the memory holds is cut to MaxBytes, so reading gives the limit and not
    // 10000.
    shm->Write(std::string(10000, 'p'));
    EXPECT_EQ(shm->Read().size(), TAVPLMCSASharedMemory::MaxBytes);
}

} // namespace
