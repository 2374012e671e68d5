/*
 * Sends requests to the simulator on the loopback address and carries cookies from one answer to
 * the next. Each request method builds its headers from cookies_ and hands the result to take(),
 * which turns it into an Answer and updates cookies_. Because of this shared map the order of
 * calls matters: what a login stores is sent with the requests after it.
 */
#include "SimClient.h"

#include <pugixml.hpp>

SimClient::SimClient(int port) : client_("127.0.0.1", port) {
    client_.set_connection_timeout(5, 0);
    client_.set_read_timeout(10, 0);
    client_.set_write_timeout(10, 0);
}

// Joins the cookies into one header in name order, such as "CASTGC=x; PLMSESSION=y". With no
// cookies the header is left out altogether.
httplib::Headers SimClient::headers() const {
    httplib::Headers out;
    std::string text;
    for (const auto& [name, value] : cookies_) {
        if (!text.empty()) {
            text += "; ";
        }
        text += name + "=" + value;
    }
    if (!text.empty()) {
        out.emplace("Cookie", text);
    }
    return out;
}

SimClient::Answer SimClient::take(const httplib::Result& result) {
    Answer out;
    // On a transport failure the status stays -1 and the stored cookies are untouched.
    if (!result) {
        out.error = result.error();
        return out;
    }
    out.status = result->status;
    out.body = result->body;
    // Set-Cookie may occur several times in one answer, so the whole range is read.
    const auto range = result->headers.equal_range("Set-Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        const std::string& header = it->second;
        const auto eq = header.find('=');
        const auto end = header.find(';');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string name = header.substr(0, eq);
        // For "PLMSESSION=abc; Path=/" eq is 10 and end is 14, so 14 - 10 - 1 = 3 characters are
        // taken: "abc". Without a semicolon the rest of the header is the value.
        const std::string value =
            header.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
        // An empty value or Max-Age=0 is how a server deletes a cookie, so the entry is removed
        // and not stored as empty.
        if (value.empty() || header.find("Max-Age=0") != std::string::npos) {
            cookies_.erase(name);
        } else {
            cookies_[name] = value;
        }
    }
    return out;
}

// Sends a multipart form: the parameters in the order given, then the body and its format as two
// parts of their own. Any format other than "XML" labels the body text/plain.
SimClient::Answer SimClient::command(const std::string& name, const Params& params,
                                     const std::string& body, const std::string& bodyFormat) {
    httplib::MultipartFormDataItems items;
    for (const auto& [key, value] : params) {
        items.push_back({key, value, "", "text/plain; charset=UTF-8"});
    }
    items.push_back({"__body", body, "", bodyFormat == "XML" ? "application/xml" : "text/plain"});
    items.push_back({"__bodyformat", bodyFormat, "", "text/plain; charset=UTF-8"});
    return take(client_.Post(("/plmcsa/command/" + name).c_str(), headers(), items));
}

SimClient::Answer SimClient::poll(const std::string& jobId) {
    return take(client_.Post(("/plmcsa/status/" + jobId).c_str(), headers(), "", "text/plain"));
}

SimClient::Answer SimClient::get(const std::string& path) {
    return take(client_.Get(path.c_str(), headers()));
}

SimClient::Answer SimClient::post(const std::string& path, const std::string& body,
                                  const std::string& type) {
    return take(client_.Post(path.c_str(), headers(), body, type.c_str()));
}

SimClient::Answer SimClient::del(const std::string& path) {
    return take(client_.Delete(path.c_str(), headers()));
}

bool SimClient::login(const std::string& user, const std::string& password, const Params& extra) {
    Params params = {{"SSOLogin", "false"},
                     {"encrypted", "false"},
                     {"iscountryselection", "false"},
                     {"issecuritycontextrequired", "false"},
                     {"IsCreateContext", "true"},
                     {"Command", "handleLoginExCommandForPLMCSA"},
                     {"OMRAUPSClientCompatInfo", "<compat/>"}};
    // An extra parameter overwrites the default of the same key in place, so that the key is not
    // sent twice; unknown keys are appended.
    for (const auto& [key, value] : extra) {
        bool replaced = false;
        for (auto& entry : params) {
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
            }
        }
        if (!replaced) {
            params.emplace_back(key, value);
        }
    }
    // Built with pugixml so that quotes or ampersands in the user name or password are escaped.
    pugi::xml_document doc;
    auto credentials = doc.append_child("request");
    credentials.append_attribute("cname") = "loginEx";
    auto node = credentials.append_child("credentials");
    node.append_attribute("username") = user.c_str();
    node.append_attribute("password") = password.c_str();
    std::ostringstream text;
    doc.save(text);
    const auto answer = command("handleLoginExCommandForPLMCSA", params, text.str());
    if (answer.status != 200) {
        return false;
    }
    pugi::xml_document envelope;
    // A refused login also comes with status 200, so the envelope's result decides; text that is
    // not XML counts as failure.
    return envelope.load_string(answer.body.c_str()) &&
           std::string(envelope.document_element().attribute("result").value()) == "success";
}

std::string SimClient::cookie(const std::string& name) const {
    const auto it = cookies_.find(name);
    return it == cookies_.end() ? std::string() : it->second;
}

void SimClient::setCookie(const std::string& name, const std::string& value) {
    cookies_[name] = value;
}

void SimClient::dropCookie(const std::string& name) {
    cookies_.erase(name);
}
