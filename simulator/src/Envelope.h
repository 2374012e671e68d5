#pragma once

#include <pugixml.hpp>

#include <string>

// The XML answer of a server command:
// <response cname result state format jobid><info/><commanddata><![CDATA[..]]></commanddata>
// </response>, or, for a failure, <response result="failure" state="StateFailed" ..>
// <error code=".."><![CDATA[message]]></error></response>.
class Envelope {
public:
    explicit Envelope(const std::string& cname);

    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;

    // The text of a failure envelope.
    static std::string failureText(const std::string& cname, const std::string& code,
                                   const std::string& message);

    // Turns this envelope into a failure.
    void fail(const std::string& code, const std::string& message);

    pugi::xml_node info();
    void setCommandData(const std::string& json);
    void setFormat(const std::string& format);
    void setState(const std::string& state);
    void setJobId(const std::string& jobId);
    bool succeeded() const;

    std::string text() const;

private:
    pugi::xml_document doc_;
    pugi::xml_node root_;
};
