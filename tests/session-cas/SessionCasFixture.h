// A simulator with the demo data (sessions required), the plug-in loaded in this process and
// logged in as the demo user, the connector's transport wrapped by a recorder and the browser
// replaced by one.
#pragma once

#include "BrowserRecorder.h"
#include "RecordingTransport.h"
#include "support/SessionFixture.h"
#include "support/TestTempDir.h"
#include "json/KOROmxJson.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

class SessionCasFixture : public SessionFixture {
protected:
    struct Urls {
        bool registry = true;
        // Empty: the simulator's URL.
        std::string concourse;
        bool noConcourse = false;
    };

    void SetUp() override;
    void TearDown() override;

    // Starts the plug-in with the simulator as server, registry and Concourse (as told) and
    // logs in as the demo user.
    void StartConnector(const Urls& urls);
    void StartConnector() { StartConnector(Urls()); }

    // /sim/state's count of requests to an endpoint ("cas", "environment", ...).
    std::int64_t EndpointCount(const std::string& endpoint);

    // The document element of a response text, with a null element for anything but XML.
    static KORIDOMElement Root(const KORUnicodeString& responseText);
    // The first element of that name's text and CDATA content.
    static std::string TextOf(const KORUnicodeString& responseText, const std::string& tag);
    // A JSON text's string member.
    static std::string JsonString(const std::string& json, const std::string& key);

    std::shared_ptr<RecordingTransport> m_transport;
    BrowserRecorder m_browser;
};
