#pragma once

#include <httplib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// A plain HTTP client of the simulator that keeps the cookies it is given, as the
// connector's cookie store does.
class SimClient {
public:
    struct Answer {
        // -1 when the transport failed.
        int status = -1;
        std::string body;
        httplib::Error error = httplib::Error::Success;
    };
    using Params = std::vector<std::pair<std::string, std::string>>;

    explicit SimClient(int port);

    Answer command(const std::string& name, const Params& params, const std::string& body = "",
                   const std::string& bodyFormat = "XML");
    Answer poll(const std::string& jobId);
    Answer get(const std::string& path);
    Answer post(const std::string& path, const std::string& body,
                const std::string& type = "application/json");
    Answer del(const std::string& path);

    // Logs in with credentials; true when the envelope says success.
    bool login(const std::string& user, const std::string& password, const Params& extra = {});

    std::string cookie(const std::string& name) const;
    void setCookie(const std::string& name, const std::string& value);
    void dropCookie(const std::string& name);

private:
    httplib::Headers headers() const;
    Answer take(const httplib::Result& result);

    httplib::Client client_;
    std::map<std::string, std::string> cookies_;
};
