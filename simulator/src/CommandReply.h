#pragma once

#include <string>
#include <vector>

// What a command handler answers: the envelope text, cookies to set and, when the server
// runs the command as a job, the number of status polls until it finishes.
struct CommandReply {
    std::string cname;
    std::string envelope;
    std::vector<std::string> setCookies;
    int jobPolls = 0;
};
