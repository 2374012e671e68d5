// A simulator with the demo data, the plug-in loaded in this process and logged in, and a
// small assembly (parts, one assembly, one drawing) of random bytes in a temporary folder.
#pragma once

#include "support/SessionFixture.h"
#include "support/TestMd5.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct CadFile {
    std::string cadid;
    std::string type;
    std::string filename;
};

class CheckinFixture : public SessionFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the host with the common settings plus extra flags and logs in as demo.
    void StartAndLogin(const std::vector<std::string>& extra = {});
    TAVPLMCSACommandResult Checkin(const std::string& xml) { return Run("checkinEx", xml); }
    // The request for the given objects (all selected) of the folder m_cad.
    std::string Request(const std::vector<CadFile>& files, const std::string& extra = "") const;
    std::string AssemblyRequest() const { return Request(m_files); }

    // The platform object of a cadid, or null.
    nlohmann::json Object(const nlohmann::json& state, const std::string& cadid) const;
    // How often the simulator was sent a command (or an endpoint was called).
    static int Requests(const nlohmann::json& state, const std::string& name) {
        return SimProcess::Requests(state, name);
    }
    static int Endpoint(const nlohmann::json& state, const std::string& name) {
        return SimProcess::Endpoint(state, name);
    }

    static void WriteRandom(const std::filesystem::path& path, std::size_t size, unsigned seed);
    static std::string Md5(const std::filesystem::path& path) { return TestMd5::OfFile(path); }
    std::filesystem::path Record(const std::string& filename) const;
    // Every file below m_cad (CAD files and records) with its bytes.
    std::map<std::string, std::string> Snapshot() const;
    // What differs between two snapshots, file by file (" gone:a changed:b new:c"), or "".
    static std::string Differences(const std::map<std::string, std::string>& before,
                                   const std::map<std::string, std::string>& after);
    // The version of every object of m_files on the platform (0 when there is none).
    std::map<std::string, int> Versions();

    std::filesystem::path m_cad;
    std::vector<CadFile> m_files;
};
