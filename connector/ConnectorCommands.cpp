#include "ConnectorCommands.h"

#include "ConnectorServer.h"
#include "ConnectorSettings.h"
#include "PluginHost.h"

#include <cstdio>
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
    return Report(host.Driver().RunFile(args[1], args[2]));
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
        if (Report(host.Driver().RunFile(command, request)) != 0) {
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
    if (args[0] == "serve") {
        return Serve(settings, args);
    }
    return Usage("unknown command " + args[0]);
}
