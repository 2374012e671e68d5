/*
 * Turns the program's arguments into SimOptions in one pass and throws std::invalid_argument with
 * a readable message for anything unknown, malformed or missing. When an option is repeated, the
 * last value wins.
 */
#include "CommandLine.h"

#include <stdexcept>

std::string CommandLine::usage() {
    return "usage: plmcsa-platform-sim --port N --data DIR [--seed demo|users] [--no-auth]\n"
           "  --port N      port on 127.0.0.1; 0 picks a free one\n"
           "  --data DIR    folder for the database and the vault (created when missing)\n"
           "  --seed demo   replace the objects by the sample product structure\n"
           "  --seed users  (re)create the demo users only\n"
           "  --no-auth     serve commands without a session cookie\n";
}

SimOptions CommandLine::parse(int argc, char** argv) {
    SimOptions options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing the loop's own index, so the value is not
        // examined as an option afterwards.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--port") {
            const std::string text = value();
            std::size_t used = 0;
            // Starts out invalid so that an empty text is refused: there used and the text's size
            // are both 0, and only the negative port gives it away.
            int port = -1;
            try {
                port = std::stoi(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // stoi stops at the first character that is not a digit: "80x" uses 2 of 3 characters
            // and is rejected.
            if (used != text.size() || port < 0 || port > 65535) {
                throw std::invalid_argument("bad port: " + text);
            }
            options.port = port;
            havePort = true;
        } else if (arg == "--data") {
            options.dataDir = value();
        } else if (arg == "--seed") {
            options.seed = value();
            if (options.seed != "demo" && options.seed != "users") {
                throw std::invalid_argument("unknown seed: " + options.seed);
            }
        } else if (arg == "--no-auth") {
            options.authRequired = false;
        } else {
            throw std::invalid_argument("unknown argument: " + arg);
        }
    }
    if (!havePort) {
        throw std::invalid_argument("--port is required");
    }
    if (options.dataDir.empty()) {
        throw std::invalid_argument("--data is required");
    }
    return options;
}
