// A simulator with the demo data, the plug-in loaded in this process and logged in, a small
// assembly in a source folder (an assembly and a drawing at its top, parts in a sub-folder)
// and empty folders for packages and for reading them.
#pragma once

#include "support/SessionFixture.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct PackageFile {
    std::string cadid;
    std::string type;
    std::string relative; // below the source folder
    std::string phid;
    std::string purposekey = "edit";
    bool root = false;
};

class PackageFixture : public SessionFixture {
protected:
    void SetUp() override;

    void StartAndLogin();

    // The packageinfo JSON of the files: one export entry, infra of the integration.
    nlohmann::json PackageInfo(const std::vector<PackageFile>& files,
                               const std::string& integration = "KESTREL") const;
    std::string CreateRequest(const std::vector<PackageFile>& files,
                              const nlohmann::json& packageInfo,
                              const std::string& targetDir) const;
    std::string CreateRequest(const nlohmann::json& packageInfo) const {
        return CreateRequest(m_files, packageInfo, m_out.string());
    }
    TAVPLMCSACommandResult Create(const std::string& xml) {
        return Run("createExchangePackage", xml);
    }
    TAVPLMCSACommandResult Read(const std::string& attributes) {
        return Run("readExchangePackage",
                   "<request cname=\"readExchangePackage\" " + attributes + "/>");
    }
    TAVPLMCSACommandResult ReadZip(const std::filesystem::path& zip,
                                   const std::filesystem::path& target,
                                   const std::string& extra = "");

    // The text of an element's content or attribute of a response.
    static std::string Info(const std::string& response);
    static std::string Attribute(const std::string& xml, const std::string& name);
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    // Entries of a zip file and the bytes of one of them.
    static std::vector<std::string> Entries(const std::filesystem::path& zip);
    static std::string Entry(const std::filesystem::path& zip, const std::string& name);
    // Every file below a folder, relative, with its bytes.
    static std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);
    static void WriteRandom(const std::filesystem::path& path, std::size_t size, unsigned seed);
    static std::string Md5(const std::filesystem::path& path);

    std::filesystem::path m_src;
    std::filesystem::path m_out;
    std::filesystem::path m_read;
    std::vector<PackageFile> m_files;
};
