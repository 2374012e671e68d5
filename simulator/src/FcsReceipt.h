#pragma once

#include "UploadedFile.h"

#include <string>
#include <vector>

// The receipt of one FCS upload: the ticket it used and the files it brought.
struct FcsReceipt {
    std::string text;
    std::string ticket;
    std::string transaction;
    std::vector<UploadedFile> files;
};
