// End-to-end fixture: a simulator on a free port with the demo data, a scratch folder, and
// the connector run as a program with the plug-in loaded.
#pragma once

#include "net/KORHttpHeaders.h"
#include "support/ChildProcess.h"
#include "support/SimProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class E2EFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulator with these extra arguments (the demo seed and --no-auth unless told).
    void StartSimulator(const std::vector<std::string>& extra = {"--seed", "demo", "--no-auth"});
    std::string ServerUrl() const;
    // Writes a request file in the scratch folder (or a sub-folder) and returns its path.
    std::string WriteRequest(const std::string& name, const std::string& xml);
    std::string ReadFile(const std::filesystem::path& path) const;
    // plmcsa-connector with the common settings, then args.
    CommandOutcome Connector(const std::vector<std::string>& args,
                             std::chrono::milliseconds limit = std::chrono::seconds(60));
    std::vector<std::string> ConnectorArgs(const std::vector<std::string>& args) const;
    // Simulator control.
    void AddFault(const std::string& target, const std::string& kind, int times = 1,
                  int delayMs = 0);
    // The simulator's counters and waiting faults as JSON text (SimProcess::Counts).
    std::string SimCounts();
    static KORHttpHeaders CloseAfterwards();

    std::filesystem::path m_dir;
    std::string m_config;
    SimProcess m_sim;
};
