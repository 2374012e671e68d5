// A simulator that wants a session (demo data) and the plug-in loaded in this process, so
// the client context and the cookie store can be looked at after each command.
#pragma once

#include "ChildProcess.h"
#include "PluginHost.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the plug-in host with the common settings plus extra flags.
    void StartHost(const std::vector<std::string>& extra = {});
    TAVPLMCSACommandResult Run(const std::string& command, const std::string& xml);
    TAVPLMCSACommandResult Login(const std::string& user = "demo",
                                 const std::string& password = "demo",
                                 const std::string& flags = "");
    std::string ServerUrl() const;
    nlohmann::json SimState();
    void SimPost(const std::string& path, const std::string& json);
    static std::string ReadFile(const std::filesystem::path& path);
    // The trace lines written since the last call.
    std::string Trace();

    std::filesystem::path m_dir;
    ChildProcess m_sim;
    std::unique_ptr<PluginHost> m_host;
    int m_requests = 0;
};
