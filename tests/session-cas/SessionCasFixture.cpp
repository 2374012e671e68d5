#include "SessionCasFixture.h"

#include "ConnectorSettings.h"
#include "net/KORHttpClient.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <filesystem>

namespace {

KORHttpHeaders CloseAfterwards() {
    KORHttpHeaders headers;
    headers.Add("Connection", "close");
    return headers;
}

} // namespace

void SessionCasFixture::SetUp() {
    ASSERT_TRUE(m_dir.IsValid());
    ASSERT_TRUE(m_sim.Start(
        {PLMCSA_SIM_PATH, "--port", "0", "--data", m_dir.Path("sim"), "--seed", "demo"}))
        << "the simulator did not start";
    ASSERT_GT(m_sim.Port(), 0) << m_sim.FirstLine();
}

void SessionCasFixture::TearDown() {
    TAVPLMCSATransport::Install(nullptr);
    // The connector's pooled connections stay open, and the simulator would wait for them up
    // to its read timeout; its data is scratch, so a short grace serves.
    m_sim.Stop(std::chrono::milliseconds(300));
}

std::string SessionCasFixture::ServerUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_sim.Port());
}

void SessionCasFixture::StartConnector(const Urls& urls) {
    const std::string config = m_dir.Path("connector.conf");
    TestTempDir::WriteText(config, "# every setting comes as a flag\n");
    std::vector<std::string> args = {"--config", config, "--server-url", ServerUrl(),
                                     "--tenant", "T1",   "--timeout",    "10"};
    if (urls.registry) {
        args.insert(args.end(), {"--registry-url", ServerUrl()});
    }
    if (!urls.noConcourse) {
        args.insert(args.end(),
                    {"--concourse-url", urls.concourse.empty() ? ServerUrl() : urls.concourse});
    }
    ConnectorSettings settings;
    std::string problem;
    ASSERT_TRUE(settings.Load(args, problem)) << problem;
    ASSERT_TRUE(m_host.Load(PLMCSA_PLUGIN_PATH, problem)) << problem;
    ASSERT_TRUE(m_host.Start(settings, problem)) << problem;
    m_transport = std::make_shared<RecordingTransport>(TAVPLMCSATransport::Current());
    TAVPLMCSATransport::Install(m_transport);

    const TAVPLMCSACommandResult login =
        Run("loginEx", "<request cname=\"loginEx\"><credentials username=\"demo\" "
                       "password=\"demo\"/></request>");
    ASSERT_TRUE(SUCCEEDED(login.result)) << login.problem.str() << login.responseText.str();
    ASSERT_FALSE(m_host.Context()->GetCASTicket().IsEmpty());
    m_transport->Clear();
}

TAVPLMCSACommandResult SessionCasFixture::Run(const std::string& command, const std::string& xml) {
    m_lastFolder = m_dir.Path("run" + std::to_string(++m_runs));
    std::filesystem::create_directories(m_lastFolder);
    const std::string path = m_lastFolder + "/Request.xml";
    TestTempDir::WriteText(path, xml);
    return m_host.Driver().RunFile(command, path);
}

void SessionCasFixture::AddFault(const std::string& target, const std::string& kind, int times) {
    const std::string body = "{\"target\":\"" + target + "\",\"kind\":\"" + kind +
                             "\",\"times\":" + std::to_string(times) + "}";
    KORHttpResponse response;
    ASSERT_EQ(KORHttpClient().PostBody(ServerUrl() + "/sim/faults", body, "application/json",
                                       response, CloseAfterwards()),
              S_OK);
    ASSERT_EQ(response.status, 200) << response.body;
}

std::int64_t SessionCasFixture::EndpointCount(const std::string& endpoint) {
    KORHttpResponse response;
    EXPECT_EQ(KORHttpClient().Get(ServerUrl() + "/sim/state", response, CloseAfterwards()), S_OK);
    KOROmxJsonValue state;
    EXPECT_EQ(KOROmxJson::Parse(KORUnicodeString(response.body), state), S_OK) << response.body;
    return state.ToObject().Get("endpoints").ToObject().Get(endpoint).GetInt64(0);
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
