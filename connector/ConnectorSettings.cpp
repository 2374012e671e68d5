/*
 * Gathers settings as flag and value pairs and gives them out as text, numbers or client settings.
 * The table in Known drives option parsing, environment lookup, number checks and the help text.
 * Load goes through the sources by rank, command line, environment, then config file, and a later
 * source fills only what is still unset. A Load that succeeds has passed CheckNumbers, so the
 * numeric settings that are set lie within their table ranges.
 */
#include "ConnectorSettings.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

// The defaults quoted in the meanings are only help text. The values in force are the fallbacks
// given to GetInt, such as 60 for --timeout in ToClientSettings, so the two must be changed
// together. Minimum and maximum are checked only for rows marked numeric.
const std::vector<ConnectorSettingInfo>& ConnectorSettings::Known() {
    static const std::vector<ConnectorSettingInfo> known = {
        {"--server-url", "PLMCSA_SERVER_URL", "PLM server URL"},
        {"--registry-url", "PLMCSA_REGISTRY_URL", "services registry URL"},
        {"--tenant", "PLMCSA_TENANT", "tenant"},
        {"--concourse-url", "PLMCSA_CONCOURSE_URL", "Concourse URL"},
        {"--integration", "PLMCSA_INTEGRATION", "integration name, e.g. KESTREL"},
        {"--language", "PLMCSA_LANGUAGE", "language"},
        {"--install-dir", "PLMCSA_INSTALL_DIR", "installation folder (compatibility file)"},
        {"--trace", "PLMCSA_TRACE", "trace sink: off, stderr or a file path"},
        {"--plugin", "PLMCSA_PLUGIN", "path of the plug-in shared object"},
        {"--timeout", "PLMCSA_TIMEOUT", "overall seconds per server request (60)", true, 1, 86400},
        {"--connect-timeout", "PLMCSA_CONNECT_TIMEOUT", "seconds to connect (10)", true, 1, 3600},
        {"--job-timeout", "PLMCSA_JOB_TIMEOUT", "seconds a polled server job may take (600)", true,
         1, 604800},
        {"--ca-bundle", "PLMCSA_CA_BUNDLE", "CA certificates for HTTPS"},
        {"--port", "PLMCSA_PORT", "port of serve on 127.0.0.1 (0 = any free port)", true, 0, 65535},
        {"--port-file", "PLMCSA_PORT_FILE", "port file of serve"},
        {"--max-request-bytes", "PLMCSA_MAX_REQUEST_BYTES",
         "largest request serve accepts (16777216)", true, 1, 1073741824},
        {"--send-timeout", "PLMCSA_SEND_TIMEOUT",
         "seconds send waits on a serve that answers nothing, not even progress (30)", true, 1,
         86400},
        {"--config", "PLMCSA_CONFIG", "config file"},
    };
    return known;
}

// Replacing in place keeps one entry per flag, so an option repeated on the command line ends with
// its last value.
void ConnectorSettings::Set(const std::string& flag, const std::string& value) {
    for (auto& [name, current] : m_values) {
        if (name == flag) {
            current = value;
            return;
        }
    }
    m_values.emplace_back(flag, value);
}

// A flag with an empty value counts as set: --tenant= keeps both the environment and the config
// file from supplying a tenant.
bool ConnectorSettings::Has(const std::string& flag) const {
    for (const auto& [name, value] : m_values) {
        if (name == flag) {
            return true;
        }
    }
    return false;
}

std::string ConnectorSettings::Get(const std::string& flag) const {
    for (const auto& [name, value] : m_values) {
        if (name == flag) {
            return value;
        }
    }
    return {};
}

long long ConnectorSettings::GetInt(const std::string& flag, long long fallback) const {
    const std::string text = Get(flag);
    if (text.empty()) {
        return fallback;
    }
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number: for 60s the parse stops at the s and the fallback is
    // returned.
    return (end && *end == '\0') ? value : fallback;
}

bool ConnectorSettings::CheckNumbers(std::string& problem) const {
    for (const auto& info : Known()) {
        if (!info.numeric || !Has(info.flag)) {
            continue;
        }
        const std::string text = Get(info.flag);
        // Digits only: no sign, no fraction, no unit, no blank.
        bool digits = !text.empty() && text.size() <= 12;
        for (const char c : text) {
            digits = digits && c >= '0' && c <= '9';
        }
        // At most 12 digits reach stoll, so it cannot overflow and throw. The -1 only fills the
        // place of a text already refused by the digits test. For --timeout, 86400 passes and 0 is
        // refused, being below the minimum of 1.
        const long long value = digits ? std::stoll(text) : -1;
        if (!digits || value < info.minimum || value > info.maximum) {
            problem = "the setting " + std::string(info.flag) + " (" + info.environment +
                      ") must be a whole number from " + std::to_string(info.minimum) + " to " +
                      std::to_string(info.maximum) + ", not \"" + text + "\"";
            return false;
        }
    }
    return true;
}

bool ConnectorSettings::Load(std::vector<std::string>& args, std::string& problem) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool taken = false;
        for (const auto& info : Known()) {
            const std::string flag = info.flag;
            if (arg == flag) {
                if (i + 1 >= args.size()) {
                    problem = "the option " + flag + " needs a value";
                    return false;
                }
                // The next argument is the value whatever it starts with, and the extra step of i
                // keeps it from being read as an option.
                Set(flag, args[++i]);
                taken = true;
            } else if (arg.rfind(flag + "=", 0) == 0) {
                // The equals sign in the test keeps --port from matching --port-file=x. For
                // --port=8080 the value starts at index 7, just past the sign.
                Set(flag, arg.substr(flag.size() + 1));
                taken = true;
            }
            if (taken) {
                break;
            }
        }
        if (!taken) {
            // Words without leading dashes, and --help, stay in rest in their order for the
            // caller; any other unknown option ends the load.
            if (arg.rfind("--", 0) == 0 && arg != "--help") {
                problem = "unknown option " + arg;
                return false;
            }
            rest.push_back(arg);
        }
    }
    // Reached only when the whole command line was accepted; an option error leaves args as it
    // was.
    args.swap(rest);
    for (const auto& info : Known()) {
        if (!Has(info.flag)) {
            if (const char* value = std::getenv(info.environment)) {
                // A variable that exists but is empty is stored too, and so hides the config
                // file's value.
                Set(info.flag, value);
            }
        }
    }
    std::string config = Get("--config");
    // A file named by flag or environment must be readable, while the default file may be absent.
    // An empty --config counts as not named and leads to the default path.
    const bool explicitConfig = !config.empty();
    if (config.empty()) {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (xdg && *xdg) {
            config = std::string(xdg) + "/plmcsa/connector.conf";
        } else if (home && *home) {
            config = std::string(home) + "/.config/plmcsa/connector.conf";
        }
    }
    if (config.empty()) {
        return CheckNumbers(problem);
    }
    std::ifstream in(config);
    if (!in) {
        if (explicitConfig) {
            problem = "the config file " + config + " cannot be read";
            return false;
        }
        return CheckNumbers(problem);
    }
    std::string line;
    while (std::getline(in, line)) {
        // The mark cuts the line wherever it stands, so a value cannot contain it: tenant = a#b
        // gives a.
        const auto hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        // The first equals sign splits the line, so a value may hold more of them. Lines without
        // one are skipped without a message.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        auto trim = [](std::string s) {
            const auto a = s.find_first_not_of(" \t\r");
            const auto b = s.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        const std::string flag = "--" + trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        // Here the first of two equal names in the file wins, unlike on the command line. The path
        // in config was settled before this loop, so a config line in the file does not lead to
        // another file.
        if (!Has(flag)) {
            Set(flag, value);
        }
    }
    return CheckNumbers(problem);
}

TAVPLMCSAClientSettings ConnectorSettings::ToClientSettings() const {
    TAVPLMCSAClientSettings settings;
    settings.serverUrl = Get("--server-url");
    settings.registryUrl = Get("--registry-url");
    settings.tenant = Get("--tenant");
    settings.concourseUrl = Get("--concourse-url");
    settings.integrationName = Get("--integration");
    settings.language = Get("--language").empty() ? std::string("en") : Get("--language");
    settings.installDir = Get("--install-dir");
    settings.requestTimeoutSeconds = static_cast<int>(GetInt("--timeout", 60));
    settings.connectTimeoutSeconds = static_cast<int>(GetInt("--connect-timeout", 10));
    settings.jobTimeoutSeconds = static_cast<int>(GetInt("--job-timeout", 600));
    return settings;
}

// Without --plugin, the plug-in is looked for beside the running program: /opt/x/plmcsa-connector
// gives /opt/x/libTAVXPLMCSAUPSImpl.so.
std::string ConnectorSettings::PluginPath() const {
    std::string plugin = Get("--plugin");
    if (!plugin.empty()) {
        return plugin;
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator, so the length comes from n. If it fails, the folder falls back
    // to the current directory.
    std::string folder = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    const auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    return folder + "/libTAVXPLMCSAUPSImpl.so";
}

std::string ConnectorSettings::HelpText() {
    std::string text =
        "usage: plmcsa-connector COMMAND [options]\n"
        "\n"
        "commands:\n"
        "  run COMMAND REQUEST.xml   run one command in this process\n"
        "  session SCRIPT            run the commands of SCRIPT (lines: COMMAND REQUEST.xml)\n"
        "  serve                     serve the integrations on 127.0.0.1\n"
        "  send COMMAND REQUEST.xml  send one command to a running serve\n"
        "\n"
        "options (flag, environment variable, meaning):\n";
    for (const auto& info : Known()) {
        std::string flag = info.flag;
        // resize pads the columns but would also cut a longer name. The longest flag now has 19
        // characters and the longest variable 24, so both columns keep a gap.
        flag.resize(22, ' ');
        std::string env = info.environment;
        env.resize(26, ' ');
        text += "  " + flag + env + info.meaning + "\n";
    }
    text += "\nThe config file defaults to $XDG_CONFIG_HOME/plmcsa/connector.conf; its lines are\n"
            "\"name = value\" with the option names without dashes (server-url = http://...).\n";
    return text;
}
