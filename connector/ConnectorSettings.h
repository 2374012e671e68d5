// The connector's settings: from flags, else environment variables, else the config file
// (lines "name = value", names as the flags without the leading dashes; '#' starts a comment).
#pragma once

#include "framework/TAVPLMCSAClientSettings.h"

#include <string>
#include <vector>

struct ConnectorSettingInfo {
    const char* flag;
    const char* environment;
    const char* meaning;
};

class ConnectorSettings {
public:
    static const std::vector<ConnectorSettingInfo>& Known();

    // Reads the flags from args (removing the ones it takes) and fills the rest from the
    // environment and the config file. Fails with a one-line reason.
    bool Load(std::vector<std::string>& args, std::string& problem);

    std::string Get(const std::string& flag) const;
    int GetInt(const std::string& flag, int fallback) const;
    TAVPLMCSAClientSettings ToClientSettings() const;
    std::string PluginPath() const;
    std::string PortFilePath() const;
    static std::string HelpText();

private:
    std::vector<std::pair<std::string, std::string>> m_values;
    void Set(const std::string& flag, const std::string& value);
    bool Has(const std::string& flag) const;
};
