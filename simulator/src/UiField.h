#pragma once

#include <string>

// One field of a user-interface definition.
struct UiField {
    std::string name;
    std::string label;
    std::string kind;
    std::string defaultValue;
};
