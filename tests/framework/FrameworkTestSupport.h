// Objects the framework tests share: a session context, a request and response pair in a
// temporary folder, answer envelopes and a handler whose server command the test chooses.
#pragma once

#include "core/TAVPLMCSAFramework.h"
#include "framework/TAVPLMCSAClientContextAdapter.h"
#include "framework/TAVPLMCSACmdHdlr.h"
#include "support/FakeTransport.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <string>

// Tests build the URLs they expect as this text plus a path that begins with a slash, so it must
// not end in one.
inline const char* const kServerUrl = "http://plm.example:8080/enovia";

// A handler that sends the server command the test names.
class ProbeCmdHdlr : public TAVPLMCSACmdHdlr {
public:
    // An empty name is allowed and gives a handler without a server command, which one test uses
    // to provoke that failure.
    explicit ProbeCmdHdlr(const char* serverCommand) { SetServerCommandName(serverCommand); }
};

// Only the failed state gives result="failure"; an intermediate state counts as success. The
// attributes and the inner XML go in unescaped, so the caller must pass well-formed text, such as
// jobid="J1" with its quotes.
inline std::string Envelope(const std::string& state, const std::string& attributes = {},
                            const std::string& inner = {}) {
    return "<response cname=\"search\" result=\"" +
           std::string(state == TAVPLMCSA_STATE_FAILED ? "failure" : "success") + "\" state=\"" +
           state + "\"" + (attributes.empty() ? "" : " " + attributes) + ">" + inner +
           "</response>";
}

// The request and connect timeouts differ (17 and 3), so a test can tell which one reached the
// transport. The one-second job timeout keeps the test of an endless job short.
inline TAVPLMCSAClientSettings TestSettings(int jobTimeoutSeconds = 1) {
    TAVPLMCSAClientSettings settings;
    settings.serverUrl = kServerUrl;
    settings.tenant = "T1";
    settings.integrationName = "KESTREL";
    settings.language = "en";
    settings.requestTimeoutSeconds = 17;
    settings.connectTimeoutSeconds = 3;
    settings.jobTimeoutSeconds = jobTimeoutSeconds;
    return settings;
}

class FrameworkTest : public testing::Test {
protected:
    // Some tests call this again in mid-test for a fresh context, request and response. The folder
    // is not renewed, so files written before stay in it.
    void SetUp() override {
        ASSERT_TRUE(m_dir.IsValid());
        m_context = TAVIPLMCSAClientContext_var(new TAVPLMCSAClientContextAdapter());
        m_context->Initialize(TestSettings());
        m_request = TAVPLMCSARequest_var(new TAVPLMCSARequest());
        KORUnicodeString problem;
        ASSERT_EQ(m_request->LoadText("<request cname=\"search\"><query name=\"bolt*\" "
                                      "type=\"Part\"/></request>",
                                      problem),
                  S_OK);
        m_request->SetXMLFilePath(m_dir.Path("Request.xml"));
        m_response = TAVPLMCSAResponse_var(new TAVPLMCSAResponse());
        m_response->SetRequestFolder(m_dir.Path());
    }
    // CancelAll is static, so its flag would otherwise outlive the test and cancel the handlers of
    // later ones.
    void TearDown() override { TAVPLMCSACmdHdlr::CancelAll(false); }

    // A handler with every object handed to it, as the host does before InitServerRequest.
    KORVar<ProbeCmdHdlr> MakeHandler(const char* serverCommand = "handleSearchCommand") {
        KORVar<ProbeCmdHdlr> handler(new ProbeCmdHdlr(serverCommand));
        handler->SetCommandName("search");
        handler->SetClientContext(m_context);
        handler->SetRequestObject(m_request);
        handler->SetResponseObject(m_response);
        return handler;
    }

    // This has to follow SetUp, which puts the default timeout back.
    void UseJobTimeout(int seconds) { m_context->Initialize(TestSettings(seconds)); }

    std::string ResponseFile() const { return m_dir.Path("Response.xml"); }

    TestTempDir m_dir;
    TAVIPLMCSAClientContext_var m_context;
    TAVPLMCSARequest_var m_request;
    TAVPLMCSAResponse_var m_response;
};
