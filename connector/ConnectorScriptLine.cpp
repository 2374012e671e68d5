/*
 * Splits a script line into command and request path in one scan from left to right. Blank and
 * comment lines keep the default kind Nothing; any other line is a Problem until its path has
 * passed the checks.
 */
#include "ConnectorScriptLine.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

ConnectorScriptLine ConnectorScriptLine::Parse(const std::string& line) {
    ConnectorScriptLine out;
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) {
        ++i;
    }
    if (i == line.size() || line[i] == '#') {
        return out;
    }
    const std::size_t commandStart = i;
    while (i < line.size() && !IsBlank(line[i])) {
        ++i;
    }
    out.command = line.substr(commandStart, i - commandStart);
    while (i < line.size() && IsBlank(line[i])) {
        ++i;
    }
    std::size_t end = line.size();
    while (end > i && IsBlank(line[end - 1])) {
        --end;
    }
    std::string rest = line.substr(i, end - i);
    out.kind = Kind::Problem;
    // The command is already stored, so a Problem line still tells which command it named.
    if (rest.empty()) {
        out.problem = "names no request file";
        return out;
    }
    if (rest.front() == '"') {
        // The size test catches a lone quote, which is front and back at once.
        if (rest.size() < 2 || rest.back() != '"') {
            out.problem = "has a request path whose quote is not closed";
            return out;
        }
        rest = rest.substr(1, rest.size() - 2);
        if (rest.empty() || rest.find('"') != std::string::npos) {
            out.problem = "has a quoted request path that is empty or holds a quote";
            return out;
        }
    }
    out.kind = Kind::Command;
    out.request = rest;
    return out;
}
