#pragma once

#include <string>

// One file an upload ticket admits: the object, its name in the vault and its path on the
// client as the ticket request gave it. `count` is 2 when a visualization file comes along.
struct TicketFile {
    std::string cadid;
    std::string storedName;
    std::string localPath;
    std::string format;
    int count = 1;
};
