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
    // A numeric setting is a whole number from minimum to maximum, nothing else.
    bool numeric = false;
    long long minimum = 0;
    long long maximum = 0;
};

class ConnectorSettings {
public:
    static const std::vector<ConnectorSettingInfo>& Known();

    // Reads the flags from args (removing the ones it takes) and fills the rest from the
    // environment and the config file. Fails with a one-line reason, also when a numeric
    // setting is not a whole number within its range.
    bool Load(std::vector<std::string>& args, std::string& problem);

    std::string Get(const std::string& flag) const;
    // The value of a numeric setting (checked by Load), or fallback when it is not set.
    long long GetInt(const std::string& flag, long long fallback) const;
    TAVPLMCSAClientSettings ToClientSettings() const;
    std::string PluginPath() const;
    static std::string HelpText();

private:
    std::vector<std::pair<std::string, std::string>> m_values;
    void Set(const std::string& flag, const std::string& value);
    bool Has(const std::string& flag) const;
    bool CheckNumbers(std::string& problem) const;
};
