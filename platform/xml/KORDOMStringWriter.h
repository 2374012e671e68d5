// Collects what pugixml writes into a string.
#pragma once

#include <pugixml.hpp>
#include <string>

struct KORDOMStringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};
