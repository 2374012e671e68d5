/*
 * Turns the command line into one of four actions and its outcome into an exit status. Main loads
 * the settings and dispatches: run and session start the plug-in in this process and execute
 * request files, serve starts it and hands it to a server, and send passes a request to a
 * connector that is already serving. Answers go to standard output and problems to standard error,
 * so the output can be piped. Report does this for run and session; send does the same for the
 * answer it receives over HTTP.
 */
#include "ConnectorCommands.h"

#include "ConnectorExitCode.h"
#include "ConnectorPortFile.h"
#include "ConnectorProgressBar.h"
#include "ConnectorScriptLine.h"
#include "ConnectorServeClient.h"
#include "ConnectorServer.h"
#include "ConnectorSettings.h"
#include "ConnectorTerminalText.h"
#include "PluginHost.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "net/KORHttpClient.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

int Usage(const std::string& problem) {
    std::cerr << "plmcsa-connector: " << problem << " (see --help)\n";
    return 2;
}

bool StartHost(const ConnectorSettings& settings, PluginHost& host) {
    std::string problem;
    // Start runs only after Load has succeeded, and whichever fails leaves its reason in problem.
    if (!host.Load(settings.PluginPath(), problem) || !host.Start(settings, problem)) {
        std::cerr << "plmcsa-connector: " << problem << "\n";
        return false;
    }
    return true;
}

// Prints the response; a failed command also gets its one line on stderr. The exit status
// follows the response's result.
int Report(const TAVPLMCSACommandResult& result) {
    std::cout << result.responseText.str();
    // Adds a line end only when the response lacks one, so that the next output starts on a fresh
    // line.
    if (!result.responseText.IsEmpty() && !result.responseText.EndsWith("\n")) {
        std::cout << "\n";
    }
    std::cout.flush();
    std::string problem;
    const int status =
        ConnectorExitCode::ForResponse(result.responseText.str(), result.result, problem);
    if (status != ConnectorExitCode::Success) {
        // The command's own problem text wins; the one derived from the response is the fallback.
        const std::string line = !result.problem.IsEmpty() ? result.problem.str() : problem;
        if (!line.empty()) {
            std::cerr << "plmcsa-connector: " << ConnectorTerminalText::Escape(line) << "\n";
        }
    }
    return status;
}

int Run(const ConnectorSettings& settings, const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return Usage("run needs COMMAND and REQUEST.xml");
    }
    PluginHost host;
    if (!StartHost(settings, host)) {
        return 2;
    }
    // The bar reads progress through a reference to host, so host is declared first and is
    // destroyed last.
    ConnectorProgressBar bar([&host] { return host.Driver().GetFCSSharedMemory()->Read(); });
    const TAVPLMCSACommandResult result = host.Driver().RunFile(args[1], args[2]);
    // Finishes the bar before the response is printed, so the two do not mix on a terminal.
    bar.Finish();
    return Report(result);
}

// One host serves the whole script, which lets a log-in on the first line hold for the commands
// after it. A bad line or a failed command does not stop the script; it only makes the final
// status 1.
int Session(const ConnectorSettings& settings, const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return Usage("session needs SCRIPT");
    }
    // The script is opened before the host starts, so a wrong path fails without loading the
    // plug-in.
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
        const ConnectorScriptLine parsed = ConnectorScriptLine::Parse(line);
        if (parsed.kind == ConnectorScriptLine::Kind::Nothing) {
            continue;
        }
        if (parsed.kind == ConnectorScriptLine::Kind::Problem) {
            std::cerr << "plmcsa-connector: the script line \""
                      << ConnectorTerminalText::Escape(line) << "\" " << parsed.problem << "\n";
            status = 1;
            continue;
        }
        const std::string& command = parsed.command;
        const std::string& request = parsed.request;
        ConnectorProgressBar bar([&host] { return host.Driver().GetFCSSharedMemory()->Read(); });
        const TAVPLMCSACommandResult result = host.Driver().RunFile(command, request);
        bar.Finish();
        // Any status other than 0 is folded into 1, and later successes do not reset it.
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

// Ctrl-C while send waits: the first asks the serve to cancel the command (whose answer then
// comes as usual), the second stops waiting.
std::atomic<int> g_interrupts{0};

// A signal handler may do very little; it only raises the counter, and the watcher and stopWaiting
// act on it.
void OnInterrupt(int) {
    g_interrupts.fetch_add(1);
}

// Sends one command to a running serve: the request text, and the request's folder so that
// Response.xml lands beside the request file as with run.
int Send(const ConnectorSettings& settings, const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return Usage("send needs COMMAND and REQUEST.xml");
    }
    std::string portFile;
    std::string problem;
    // The checks run from local to remote: port file, token, request file, then proof that the
    // serve answers. The request is sent only after all of them have passed.
    if (!ConnectorPortFile::Resolve(settings, portFile, problem)) {
        std::cerr << "plmcsa-connector: " << ConnectorTerminalText::Escape(problem) << "\n";
        return ConnectorExitCode::Usage;
    }
    int port = 0;
    std::string token;
    if (ConnectorPortFile::Read(portFile, port, token, problem) !=
        ConnectorPortFile::State::Valid) {
        std::cerr << "plmcsa-connector: " << ConnectorTerminalText::Escape(problem) << "\n";
        return ConnectorExitCode::Usage;
    }
    std::string request;
    if (FAILED(TAVPLMCSASystemUtils::ReadFile(args[2], request))) {
        std::cerr << "plmcsa-connector: the request file " << ConnectorTerminalText::Escape(args[2])
                  << " cannot be read\n";
        return ConnectorExitCode::Usage;
    }
    const ConnectorServeClient client(port, token);
    // A port file can outlive its serve, so the other end has to prove itself before it gets the
    // request.
    if (client.Prove(problem) != ConnectorServeClient::Proof::Proven) {
        std::cerr << "plmcsa-connector: the port file " << ConnectorTerminalText::Escape(portFile)
                  << " is stale: " << ConnectorTerminalText::Escape(problem) << "\n";
        return ConnectorExitCode::Usage;
    }
    // The serve may run in another working directory, so the folder is sent as an absolute path.
    // When realpath cannot resolve the file, the path goes as it was typed.
    char absolute[4096] = {};
    const KORUnicodeString folder = TAVPLMCSAPath::GetDirectory(
        ::realpath(args[2].c_str(), absolute) ? KORUnicodeString(absolute)
                                              : KORUnicodeString(args[2]));

    // Reset before the handler is installed, so that no Ctrl-C is lost between the two.
    g_interrupts = 0;
    struct sigaction interrupt {};
    struct sigaction previous {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    ::sigaction(SIGINT, &interrupt, &previous);

    // While the command runs, a watcher follows the serve's "progressstatus" for the bar and
    // passes a Ctrl-C on as POST /cancel. A working serve answers those polls at once, however
    // long its command runs; one that has answered none for --send-timeout seconds is hung,
    // and send gives up on it.
    using Clock = std::chrono::steady_clock;
    const auto silenceLimit = std::chrono::seconds(settings.GetInt("--send-timeout", 30));
    // Starts at the present time, so the silence limit also applies to a serve that never answers
    // a single poll.
    std::atomic<Clock::rep> lastHeard{Clock::now().time_since_epoch().count()};
    std::atomic<bool> gaveUp{false};
    std::mutex progressLock;
    std::string progress;
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
        // Makes the cancel request go out once, however many times Ctrl-C is pressed.
        bool cancelSent = false;
        while (!finished.load()) {
            if (g_interrupts.load() > 0 && !cancelSent) {
                cancelSent = true;
                std::cerr << "\nplmcsa-connector: cancelling the command (Ctrl-C again stops "
                             "waiting)\n";
                // Sent from the watcher because the main thread is blocked in Command until the
                // answer comes.
                client.Cancel();
            }
            std::string text;
            if (client.Progress(text)) {
                lastHeard = Clock::now().time_since_epoch().count();
                std::lock_guard guard(progressLock);
                progress = text;
            }
            // Waits up to 10 x 25 = 250 ms between polls, in short naps so that the end of the
            // command or the first Ctrl-C is noticed quickly. Once the cancel has been sent,
            // interrupts no longer cut the wait short; otherwise the loop would poll without a
            // pause.
            for (int i = 0; i < 10 && !finished.load() && (g_interrupts.load() == 0 || cancelSent);
                 ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
    });
    // The bar gets a copy made under the lock, since the watcher may be replacing the text at that
    // moment.
    ConnectorProgressBar bar([&] {
        std::lock_guard guard(progressLock);
        return progress;
    });
    const auto stopWaiting = [&] {
        const Clock::time_point heard{Clock::duration(lastHeard.load())};
        if (Clock::now() - heard > silenceLimit) {
            // Remembers that silence was the reason. Giving up and a second Ctrl-C both end in
            // E_PLMCSA_CANCELLED, and only this flag tells them apart afterwards.
            gaveUp = true;
        }
        return gaveUp.load() || g_interrupts.load() > 1;
    };
    KORHttpResponse response;
    const HRESULT hr = client.Command(args[1], request, folder.str(), stopWaiting, response);
    // The flag must be set before the join, or the watcher would keep looping and the join would
    // never return. The previous Ctrl-C handling comes back only after the watcher and the bar are
    // done.
    finished = true;
    watcher.join();
    bar.Finish();
    ::sigaction(SIGINT, &previous, nullptr);
    // Tested before the plain cancel below, so a hung serve gets its own message and exit status.
    if (hr == E_PLMCSA_CANCELLED && gaveUp.load()) {
        std::cerr << "plmcsa-connector: the connector on port " << port << " answered nothing for "
                  << silenceLimit.count()
                  << " s, not even its progress (--send-timeout): it seems hung; whether the "
                     "command ran is not known\n";
        return ConnectorExitCode::NoAnswer;
    }
    if (hr == E_PLMCSA_CANCELLED) {
        std::cerr << "plmcsa-connector: stopped waiting; the command was asked to cancel\n";
        return ConnectorExitCode::Interrupted;
    }
    if (FAILED(hr)) {
        std::cerr << "plmcsa-connector: the connector on port " << port
                  << " ended the connection before answering: "
                  << ConnectorTerminalText::Escape(response.error_text.str()) << "\n";
        return ConnectorExitCode::Failure;
    }
    if (response.status == 401) {
        std::cerr << "plmcsa-connector: the connector refused the token of "
                  << ConnectorTerminalText::Escape(portFile) << "\n";
        return ConnectorExitCode::Usage;
    }
    if (response.status != 200) {
        std::cerr << "plmcsa-connector: the connector answered HTTP " << response.status << ": "
                  << ConnectorTerminalText::Escape(response.body) << "\n";
        return ConnectorExitCode::Failure;
    }
    std::cout << response.body;
    if (!response.body.empty() && response.body.back() != '\n') {
        std::cout << "\n";
    }
    std::cout.flush();
    const KORUnicodeString code = response.headers.Get("X-PLMCSA-Result");
    // Only the leading digit of the code counts: 0x80004005 is passed on as E_FAIL and 0x00000000
    // as S_OK.
    const int status = ConnectorExitCode::ForResponse(
        response.body, code.StartsWith("0x8") ? E_FAIL : S_OK, problem);
    if (status != ConnectorExitCode::Success && !problem.empty()) {
        std::cerr << "plmcsa-connector: " << ConnectorTerminalText::Escape(problem) << "\n";
    }
    return status;
}

} // namespace

int ConnectorCommands::Main(std::vector<std::string> args) {
    // Help is looked for before the settings are loaded, so it is shown even when other arguments
    // are wrong.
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
    // After Load, args[0] is taken as the command. The size checks in the functions above count it
    // too, so run with its two operands makes 3.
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
