// A simulator that wants a session (the demo users) and the plug-in loaded in this process, so
// the client context and the cookie store can be looked at after each command. Log-in goes
// through the connector's command driver with the plug-in, as a user's would.
#pragma once

#include "PluginHost.h"
#include "support/SimProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the plug-in host with the common settings plus extra flags.
    void StartHost(const std::vector<std::string>& extra = {});
    // Starts the plug-in host with exactly these settings (the config file comes first).
    void StartHostWith(const std::vector<std::string>& settings);
    // Writes the request in a folder of its own and runs the command.
    TAVPLMCSACommandResult Run(const std::string& command, const std::string& xml);
    // The folder of the last Run's request (and Response.xml).
    const std::string& LastFolder() const { return m_lastFolder; }
    TAVPLMCSACommandResult Login(const std::string& user = "demo",
                                 const std::string& password = "demo",
                                 const std::string& flags = "");
    std::string ServerUrl() const { return m_sim.Url(); }
    // The simulator's seed: the demo users only ("users"), so that every state a test reads
    // holds its own objects; a fixture whose tests read the demo objects answers "demo".
    virtual std::string SimSeed() const { return "users"; }
    nlohmann::json SimState() { return m_sim.State(); }
    // The counters and the waiting faults only (SimProcess::Counts): for a test that counts
    // requests and endpoints.
    nlohmann::json SimCounts() { return m_sim.Counts(); }
    // POST to a /sim path; the test fails unless it answers 200.
    void SimPost(const std::string& path, const std::string& json);
    void AddFault(const std::string& target, const std::string& kind, int times = 1);
    void ClearFaults();
    static std::string ReadFile(const std::filesystem::path& path);
    // The trace lines written since the last call.
    std::string Trace();

    std::filesystem::path m_dir;
    SimProcess m_sim;
    std::unique_ptr<PluginHost> m_host;
    int m_requests = 0;

private:
    std::string m_lastFolder;
};
