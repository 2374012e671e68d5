/*
 * Keeps the small file through which a serving connector tells other processes its port and token.
 * Resolve picks the path, Write stores "port token" on one line, Read checks and parses it, and
 * RemoveIfOurs deletes it if it still holds the given token. Resolve, Read and Write each check
 * the folder first, because whoever can write there could replace the file whatever its own mode.
 */
#include "ConnectorPortFile.h"

#include "ConnectorSettings.h"
#include "ConnectorTokenProof.h"
#include "fs/TAVPLMCSASystemUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "/run/x.port" gives "/run", "/x.port" gives "/", and a bare "x.port" gives "." for the current
// folder.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Keeps the permission bits and the set-id and sticky bits, dropping the file type: a regular file
// of mode 0600 prints as "0600".
std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

// An explicit setting wins, then XDG_RUNTIME_DIR, then HOME; a variable that is set but empty
// counts as unset. The path may be filled in even when the folder check then fails.
bool ConnectorPortFile::Resolve(const ConnectorSettings& settings, std::string& path,
                                std::string& problem) {
    path = settings.Get("--port-file");
    if (path.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* home = std::getenv("HOME");
        if (runtime && *runtime) {
            path = std::string(runtime) + "/plmcsa-connector.port";
        } else if (home && *home) {
            path = std::string(home) + "/.plmcsa-connector.port";
        } else {
            problem = "no folder for the port file: neither XDG_RUNTIME_DIR nor HOME is set "
                      "(set --port-file to a file in a folder only you can write)";
            return false;
        }
    }
    return CheckFolder(path, problem);
}

bool ConnectorPortFile::CheckFolder(const std::string& path, std::string& problem) {
    const std::string folder = FolderOf(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        problem = "the folder " + folder + " of the port file does not exist";
        return false;
    }
    // Mode 0755 passes, since others may only read; 0775 fails on the group's write bit.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        problem = "the folder " + folder + " of the port file " + path +
                  " is not safe: it must be yours and writable by you only (it is mode " +
                  Octal(info.st_mode) + (info.st_uid != ::geteuid() ? ", another user's" : "") +
                  ")";
        return false;
    }
    return true;
}

ConnectorPortFile::State ConnectorPortFile::Read(const std::string& path, int& port,
                                                 std::string& token, std::string& problem) {
    if (!CheckFolder(path, problem)) {
        return State::Unsafe;
    }
    // Opened without following a link; the checks are made on what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NOFOLLOW makes a symbolic link fail with an error other than ENOENT, so it is reported as
    // Unsafe, not Missing. O_NONBLOCK keeps the open from hanging on a named pipe that has no
    // writer.
    if (fd < 0) {
        if (errno == ENOENT) {
            problem = "no connector is serving (no port file " + path + ")";
            return State::Missing;
        }
        problem = "the port file " + path + " cannot be opened: " + std::strerror(errno);
        return State::Unsafe;
    }
    struct stat info {};
    const bool examined = ::fstat(fd, &info) == 0;
    std::string text;
    // A larger file is not read at all; its text stays empty and the parsing below reports it as
    // Invalid.
    if (examined && S_ISREG(info.st_mode) && info.st_size < 4096) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.assign(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // Any permission for group or others is refused, reading included, because the file holds the
    // token.
    if (!examined || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        problem = "the port file " + path +
                  " is not safe: it must be your own regular file of mode 0600 (it is mode " +
                  Octal(info.st_mode) + (info.st_uid != ::geteuid() ? ", another user's" : "") +
                  ")";
        return State::Unsafe;
    }
    std::istringstream words(text);
    port = 0;
    token.clear();
    // Port 0 is refused along with numbers beyond 65535, and the token must be exactly 64
    // characters. On Invalid, port and token may hold partial values, so callers should use them
    // only on Valid.
    if (!(words >> port >> token) || port <= 0 || port > 65535 || token.size() != 64) {
        problem = "the port file " + path + " is not valid";
        return State::Invalid;
    }
    return State::Valid;
}

bool ConnectorPortFile::Write(const std::string& path, int port, const std::string& token,
                              std::string& problem) {
    if (!CheckFolder(path, problem)) {
        return false;
    }
    const std::string text = std::to_string(port) + " " + token + "\n";
    // Mode 0600 is what Read insists on; a looser mode here would make every later Read return
    // Unsafe.
    if (FAILED(TAVPLMCSASystemUtils::WriteFileAtomic(path, text, 0600))) {
        problem = "the port file " + path + " cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Comparing the token keeps a connector that is shutting down from deleting the file of another
// one that has since written its own. A file that cannot be read as Valid is left in place, and
// the reason is dropped.
void ConnectorPortFile::RemoveIfOurs(const std::string& path, const std::string& token) {
    int port = 0;
    std::string current;
    std::string problem;
    if (Read(path, port, current, problem) == State::Valid &&
        ConnectorTokenProof::SameText(current, token)) {
        ::unlink(path.c_str());
    }
}
