#pragma once

#include <string>

// One open platform session (the PLMSESSION cookie) of a user.
struct Session {
    std::string token;
    std::string user;
    std::string securityContext;
    std::string language;
    std::string casTicket;
    // True while the user still has to choose one of several security contexts.
    bool contextPending = false;
};
