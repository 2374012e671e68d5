/*
 * Runs a command line through a pipe and collects what it prints until end of file; when the pipe
 * cannot be opened, the result is an empty string.
 */
#include "support/BenchShell.h"

#include <cstdio>

std::string BenchShell::Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
}
