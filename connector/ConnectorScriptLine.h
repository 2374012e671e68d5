// One line of a session script: "COMMAND REQUEST.xml". The request path is the rest of the
// line after the command, blanks included (trailing blanks dropped), or a path in double
// quotes. Blank lines and lines starting with '#' hold no command.
#pragma once

#include <string>

class ConnectorScriptLine {
public:
    enum class Kind { Nothing, Command, Problem };

    static ConnectorScriptLine Parse(const std::string& line);

    Kind kind = Kind::Nothing;
    std::string command;
    std::string request;
    // For Kind::Problem: what is wrong with the line.
    std::string problem;
};
