#pragma once

#include <pugixml.hpp>

#include <string>

// The XML body of a command request, parsed once.
class RequestXml {
public:
    explicit RequestXml(const std::string& body);
    RequestXml(const RequestXml&) = delete;
    RequestXml& operator=(const RequestXml&) = delete;

    bool ok() const { return ok_; }
    pugi::xml_node root() const { return doc_.document_element(); }
    // The first element named `name` anywhere in the document.
    pugi::xml_node find(const char* name) const;
    // The root's "cname" attribute, else `fallback`.
    std::string cname(const std::string& fallback) const;

private:
    pugi::xml_document doc_;
    bool ok_ = false;
};
