// The parts of a request URL that the client needs: scheme, host and path for cookie matching,
// and a text for the trace and error texts that leaves out user information, query and
// fragment. Internal to the net library.
#pragma once

#include "core/KORResult.h"

#include <string>
#include <string_view>

class KORHttpUrl {
public:
    // E_INVALIDARG for a URL that is not http:// or https://, or holds a control character.
    HRESULT Parse(std::string_view url);

    const std::string& Scheme() const { return m_scheme; }
    // Lower case; an IPv6 address in brackets.
    const std::string& Host() const { return m_host; }
    // The path without query, "/" at least.
    const std::string& Path() const { return m_path; }
    bool IsSecure() const { return m_scheme == "https"; }
    // scheme://host[:port]/path
    std::string ForTrace() const;
    // scheme://host[:port]: the server a connection goes to.
    std::string Origin() const;

private:
    std::string m_scheme;
    std::string m_host;
    std::string m_port;
    std::string m_path;
};
