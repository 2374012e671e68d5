#pragma once

#include <string>

// An object whose metadata a check-in transaction has created and whose commit is awaited.
struct PendingObject {
    std::string cadid;
    std::string phid;
    std::string type;
    std::string name;
    std::string filename;
    std::string cadOrigin;
};
