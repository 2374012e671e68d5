#pragma once

#include "TicketFile.h"

#include <cstdint>
#include <string>
#include <vector>

// An upload ticket handed out for a check-in: its text, the transaction it belongs to, its
// location, when it expires (milliseconds since the epoch) and the files it admits.
struct FcsTicket {
    std::string text;
    std::string transaction;
    std::string location;
    std::int64_t expiresMs = 0;
    std::vector<TicketFile> files;
};
