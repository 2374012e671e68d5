#include "ConnectorCommands.h"

#include "ConnectorProgressBar.h"
#include "ConnectorServer.h"
#include "ConnectorSettings.h"
#include "PluginHost.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "net/KORHttpClient.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

int Usage(const std::string& problem) {
    std::cerr << "plmcsa-connector: " << problem << " (see --help)\n";
    return 2;
}

bool StartHost(const ConnectorSettings& settings, PluginHost& host) {
    std::string problem;
    if (!host.Load(settings.PluginPath(), problem) || !host.Start(settings, problem)) {
        std::cerr << "plmcsa-connector: " << problem << "\n";
        return false;
    }
    return true;
}

// Prints the response; a command that could not run also gets its one line on stderr.
int Report(const TAVPLMCSACommandResult& result) {
    std::cout << result.responseText.str();
    if (!result.responseText.IsEmpty() && !result.responseText.EndsWith("\n")) {
        std::cout << "\n";
    }
    std::cout.flush();
    if (FAILED(result.result)) {
        if (!result.problem.IsEmpty()) {
            std::cerr << "plmcsa-connector: " << result.problem.str() << "\n";
        }
        return 1;
    }
    return 0;
}

int Run(const ConnectorSettings& settings, const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return Usage("run needs COMMAND and REQUEST.xml");
    }
    PluginHost host;
    if (!StartHost(settings, host)) {
        return 2;
    }
    ConnectorProgressBar bar([&host] { return host.Driver().GetFCSSharedMemory()->Read(); });
    const TAVPLMCSACommandResult result = host.Driver().RunFile(args[1], args[2]);
    bar.Finish();
    return Report(result);
}

int Session(const ConnectorSettings& settings, const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return Usage("session needs SCRIPT");
    }
    std::ifstream script(args[1]);
    if (!script) {
        std::cerr << "plmcsa-connector: the script " << args[1] << " cannot be read\n";
        return 2;
    }
    PluginHost host;
    if (!StartHost(settings, host)) {
        return 2;
    }
    int status = 0;
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command;
        std::string request;
        if (!(words >> command) || command[0] == '#') {
            continue;
        }
        if (!(words >> request)) {
            std::cerr << "plmcsa-connector: the script line \"" << line
                      << "\" names no request file\n";
            status = 1;
            continue;
        }
        ConnectorProgressBar bar([&host] { return host.Driver().GetFCSSharedMemory()->Read(); });
        const TAVPLMCSACommandResult result = host.Driver().RunFile(command, request);
        bar.Finish();
        if (Report(result) != 0) {
            status = 1;
        }
    }
    return status;
}

int Serve(const ConnectorSettings& settings, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return Usage("serve takes no arguments");
    }
    PluginHost host;
    if (!StartHost(settings, host)) {
        return 2;
    }
    ConnectorServer server(host, settings);
    return server.Serve();
}

// Sends one command to a running serve: the request text, and the request's folder so that
// Response.xml lands beside the request file as with run.
int Send(const ConnectorSettings& settings, const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return Usage("send needs COMMAND and REQUEST.xml");
    }
    const std::string portFile = settings.PortFilePath();
    std::string portText;
    if (FAILED(TAVPLMCSASystemUtils::ReadFile(portFile, portText, 4096))) {
        std::cerr << "plmcsa-connector: no connector is serving (no port file " << portFile
                  << ")\n";
        return 2;
    }
    std::istringstream words(portText);
    int port = 0;
    std::string token;
    if (!(words >> port >> token) || port <= 0 || port > 65535) {
        std::cerr << "plmcsa-connector: the port file " << portFile << " is not valid\n";
        return 2;
    }
    std::string request;
    if (FAILED(TAVPLMCSASystemUtils::ReadFile(args[2], request))) {
        std::cerr << "plmcsa-connector: the request file " << args[2] << " cannot be read\n";
        return 2;
    }
    char absolute[4096] = {};
    const KORUnicodeString folder = TAVPLMCSAPath::GetDirectory(
        ::realpath(args[2].c_str(), absolute) ? KORUnicodeString(absolute)
                                              : KORUnicodeString(args[2]));

    KORHttpRequest http;
    http.method = "POST";
    http.url = "http://127.0.0.1:" + std::to_string(port) + "/command/" + args[1];
    http.body = request;
    http.content_type = "application/xml";
    http.use_cookies = false;
    http.connect_timeout_ms = 5000;
    http.timeout_ms = static_cast<long>(settings.GetInt("--job-timeout", 600) +
                                        settings.GetInt("--timeout", 60) + 60) *
                      1000;
    http.headers.Add("X-PLMCSA-Token", token);
    http.headers.Add("X-PLMCSA-Request-Folder", folder);
    // While the command runs, the bar follows the serve's "progressstatus".
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    ConnectorProgressBar bar([base, token] {
        KORHttpRequest progress;
        progress.method = "POST";
        progress.url = base + "/command/progressstatus";
        progress.body = "<request cname=\"progressstatus\"/>";
        progress.content_type = "application/xml";
        progress.use_cookies = false;
        progress.timeout_ms = 2000;
        progress.headers.Add("X-PLMCSA-Token", token);
        KORHttpResponse answer;
        KORHttpClient().Perform(progress, answer);
        const auto start = answer.body.find("<![CDATA[");
        const auto end = answer.body.find("]]>", start);
        return start == std::string::npos || end == std::string::npos
                   ? std::string()
                   : answer.body.substr(start + 9, end - start - 9);
    });
    KORHttpResponse response;
    const HRESULT hr = KORHttpClient().Perform(http, response);
    bar.Finish();
    if (FAILED(hr)) {
        std::cerr << "plmcsa-connector: no connector answers on port " << port
                  << " (stale port file " << portFile << "?): " << response.error_text.str()
                  << "\n";
        return 2;
    }
    if (response.status == 401) {
        std::cerr << "plmcsa-connector: the connector refused the token of " << portFile
                  << " (stale port file?)\n";
        return 2;
    }
    if (response.status != 200) {
        std::cerr << "plmcsa-connector: the connector answered HTTP " << response.status << ": "
                  << response.body;
        return 1;
    }
    std::cout << response.body;
    if (!response.body.empty() && response.body.back() != '\n') {
        std::cout << "\n";
    }
    const KORUnicodeString result = response.headers.Get("X-PLMCSA-Result");
    return result.StartsWith("0x8") ? 1 : 0;
}

} // namespace

int ConnectorCommands::Main(std::vector<std::string> args) {
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << ConnectorSettings::HelpText();
            return 0;
        }
    }
    ConnectorSettings settings;
    std::string problem;
    if (!settings.Load(args, problem)) {
        return Usage(problem);
    }
    if (args.empty()) {
        return Usage("no command given");
    }
    if (args[0] == "run") {
        return Run(settings, args);
    }
    if (args[0] == "session") {
        return Session(settings, args);
    }
    if (args[0] == "send") {
        return Send(settings, args);
    }
    if (args[0] == "serve") {
        return Serve(settings, args);
    }
    return Usage("unknown command " + args[0]);
}
