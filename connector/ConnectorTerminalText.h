// Text for the terminal (standard error): a server's or a file's bytes can hold control
// characters that move the cursor, clear the screen or retitle the window. Every control
// character (C0, DEL, C1) and every byte that is not part of valid UTF-8 is written as \xNN;
// a backslash stays as it is.
#pragma once

#include <string>
#include <string_view>

class ConnectorTerminalText {
public:
    static std::string Escape(std::string_view text);
};
