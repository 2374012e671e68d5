// The port file of serve: one line, the port, a blank and the token (64 hex digits). It
// lives only in a folder that no one but this user can write ($XDG_RUNTIME_DIR, else $HOME,
// or the folder of --port-file), is the user's own, mode 0600, and a regular file (not a
// link); anything else is refused before its content is used.
#pragma once

#include <string>

class ConnectorSettings;

class ConnectorPortFile {
public:
    enum class State { Missing, Unsafe, Invalid, Valid };

    // The path: --port-file, else $XDG_RUNTIME_DIR/plmcsa-connector.port, else
    // $HOME/.plmcsa-connector.port. False with a problem when there is none.
    static bool Resolve(const ConnectorSettings& settings, std::string& path, std::string& problem);
    // The folder of path exists, is this user's and only this user can write it.
    static bool CheckFolder(const std::string& path, std::string& problem);
    // Reads and checks the file; port and token are set for Valid.
    static State Read(const std::string& path, int& port, std::string& token, std::string& problem);
    // Written to a temporary name beside it, mode 0600, then renamed into place.
    static bool Write(const std::string& path, int port, const std::string& token,
                      std::string& problem);
    // Removes the file only while it still holds this token (not another serve's file).
    static void RemoveIfOurs(const std::string& path, const std::string& token);
};
