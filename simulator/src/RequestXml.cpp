/*
 * Parses a request body with pugixml and lets callers read from it without checking for missing
 * nodes.
 */
#include "RequestXml.h"

#include <cstring>

RequestXml::RequestXml(const std::string& body) {
    ok_ = !body.empty() && doc_.load_buffer(body.data(), body.size()) && doc_.document_element();
}

pugi::xml_node RequestXml::find(const char* name) const {
    return doc_.find_node([name](pugi::xml_node node) {
        return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
    });
}

std::string RequestXml::cname(const std::string& fallback) const {
    // pugixml gives an empty string, not null, when the root or the attribute is missing.
    const char* value = root().attribute("cname").value();
    return *value ? std::string(value) : fallback;
}
