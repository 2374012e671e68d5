/*
 * Gives a test a logged-in connector whose traffic it can watch and alter, and takes answers apart
 * for the checks. StartConnector() starts the host, wraps the transport then in place with a
 * recorder, logs in and empties the recorder, in that order. The transport is shared by the
 * process, so TearDown() takes the recorder out before the base class ends the host. The parsing
 * helpers return a null element or an empty string for text that cannot be parsed.
 */
#include "SessionCasFixture.h"

#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <filesystem>

void SessionCasFixture::SetUp() {
    SessionFixture::SetUp();
}

void SessionCasFixture::TearDown() {
    TAVPLMCSATransport::Install(nullptr);
    SessionFixture::TearDown();
}

void SessionCasFixture::StartConnector(const Urls& urls) {
    std::vector<std::string> args = {"--server-url", ServerUrl(), "--tenant",
                                     "T1",           "--timeout", "10"};
    if (urls.registry) {
        args.insert(args.end(), {"--registry-url", ServerUrl()});
    }
    // noConcourse wins over a given concourse URL.
    if (!urls.noConcourse) {
        args.insert(args.end(),
                    {"--concourse-url", urls.concourse.empty() ? ServerUrl() : urls.concourse});
    }
    StartHostWith(args);
    // A failed ASSERT in a called function leaves only that function, so the failure has to be
    // asked for here before going on without a usable host.
    if (HasFatalFailure()) {
        return;
    }
    m_transport = std::make_shared<RecordingTransport>(TAVPLMCSATransport::Current());
    TAVPLMCSATransport::Install(m_transport);

    const TAVPLMCSACommandResult login = Login();
    ASSERT_TRUE(SUCCEEDED(login.result)) << login.problem.str() << login.responseText.str();
    ASSERT_FALSE(m_host->Context()->GetCASTicket().IsEmpty());
    // Drops the log-in's own exchanges, so that tests count only what their commands send.
    m_transport->Clear();
}

std::int64_t SessionCasFixture::EndpointCount(const std::string& endpoint) {
    return SimProcess::Endpoint(SimCounts(), endpoint);
}

KORIDOMElement SessionCasFixture::Root(const KORUnicodeString& responseText) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    if (FAILED(builder.Parse(responseText.view(), document))) {
        return {};
    }
    return document.GetDocumentElement();
}

std::string SessionCasFixture::TextOf(const KORUnicodeString& responseText,
                                      const std::string& tag) {
    const KORIDOMElement root = Root(responseText);
    if (root.IsNull()) {
        return {};
    }
    // The descendant search does not cover the root, so that is compared first.
    const KORIDOMElement element = root.GetTagName() == tag ? root : root.FindFirstDescendant(tag);
    return element.IsNull() ? std::string() : element.GetTextContent().str();
}

std::string SessionCasFixture::JsonString(const std::string& json, const std::string& key) {
    KOROmxJsonValue value;
    if (FAILED(KOROmxJson::Parse(KORUnicodeString(json), value))) {
        return {};
    }
    return value.ToObject().GetString(key).str();
}
