// plmcsa-platform-sim: plays the PLM platform for the connector's tests and demo.

#include "CommandLine.h"
#include "PlatformServer.h"
#include "ShutdownWatcher.h"

#include <iostream>

// Exits with 2 for bad arguments, after printing the usage, with 1 when the server throws, and
// with 0 once run() returns.
int main(int argc, char** argv) {
    SimOptions options;
    try {
        options = CommandLine::parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "plmcsa-platform-sim: " << e.what() << "\n" << CommandLine::usage();
        return 2;
    }
    try {
        ShutdownWatcher::blockSignals();
        PlatformServer server(options);
        const int port = server.bind();
        // endl flushes, so a process reading this through a pipe learns the port at once.
        std::cout << "listening on 127.0.0.1:" << port << std::endl;
        // Declared after the server and so destroyed before it, as its callback refers to the
        // server.
        ShutdownWatcher watcher([&server] { server.stop(); });
        server.run();
    } catch (const std::exception& e) {
        std::cerr << "plmcsa-platform-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
