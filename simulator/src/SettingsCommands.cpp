/*
 * Answers requests for type labels, user-interface definitions and a change of language. Each
 * command parses the request XML, refuses it if it is no XML document, then builds an envelope
 * from what the store returns. The session supplies the default language, and changeSettings
 * writes a new one back to the session table, where later requests of that session find it.
 */
#include "SettingsCommands.h"

#include "Envelope.h"
#include "RequestXml.h"
#include "SessionTable.h"
#include "Store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace {

// Used for requests that cannot be worked on at all; the reply sets no cookies.
CommandReply badRequest(const std::string& cname, const std::string& message) {
    return {cname, Envelope::failureText(cname, "BAD_REQUEST", message), {}, 0};
}

// Falls back to "en" when there is no session or its language is empty.
std::string sessionLanguage(const CommandRequest& request) {
    return request.session && !request.session->language.empty() ? request.session->language
                                                                 : std::string("en");
}

} // namespace

SettingsCommands::SettingsCommands(Store& store, SessionTable& sessions)
    : store_(store), sessions_(sessions) {}

// The language comes from the request's root element if given there, otherwise from the session.
// The same labels go out twice, as XML nodes and as JSON command data.
CommandReply SettingsCommands::typeLabels(const CommandRequest& request) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return badRequest("getnlsforadmintypes", "The request is not an XML document.");
    }
    const std::string cname = body.cname("getnlsforadmintypes");
    std::string language = body.root().attribute("language").value();
    if (language.empty()) {
        language = sessionLanguage(request);
    }
    const auto labels = store_.typeLabels(language);
    std::vector<std::string> asked;
    for (auto node : body.root().children("admintype")) {
        asked.emplace_back(node.attribute("name").value());
    }
    // A request that names no types asks for all types the store has labels for in this language.
    if (asked.empty()) {
        for (const auto& [type, label] : labels) {
            asked.push_back(type);
        }
    }

    Envelope envelope(cname);
    auto nls = envelope.info().append_child("nls");
    nls.append_attribute("language") = language.c_str();
    nlohmann::json map = nlohmann::json::object();
    for (const auto& type : asked) {
        const auto it = labels.find(type);
        // A type without a label is shown under its own name, so every type asked for gets an
        // answer.
        const std::string label = it == labels.end() ? type : it->second;
        auto node = nls.append_child("admintype");
        node.append_attribute("name") = type.c_str();
        node.append_attribute("nls") = label.c_str();
        // A type asked for twice gives two XML nodes but a single key in the JSON map.
        map[type] = label;
    }
    envelope.setCommandData(nlohmann::json{
        {"response", nlohmann::json::array({{{"language", language}, {"nls", map}}})}}
                                .dump());
    return {cname, envelope.text(), {}, 0};
}

// All or nothing: one unknown name turns the whole answer into a failure, and the definitions
// already built are dropped with the envelope.
CommandReply SettingsCommands::uiDefinition(const CommandRequest& request) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return badRequest("uidefinition", "The request is not an XML document.");
    }
    const std::string cname = body.cname("uidefinition");
    std::vector<std::string> names;
    for (auto node : body.root().children("uidefinition")) {
        names.emplace_back(node.attribute("name").value());
    }
    // No names in the request means every definition in the store.
    if (names.empty()) {
        names = store_.uiNames();
    }
    Envelope envelope(cname);
    auto info = envelope.info();
    for (const auto& name : names) {
        const auto fields = store_.uiFields(name);
        // An empty field list is what marks a name as unknown, so a definition stored without
        // fields is reported the same way.
        if (fields.empty()) {
            return {cname,
                    Envelope::failureText(cname, "UI_UNKNOWN",
                                          "There is no user-interface definition " + name + "."),
                    {},
                    0};
        }
        auto definition = info.append_child("uidefinition");
        definition.append_attribute("name") = name.c_str();
        // This only states the session's language; the fields above are fetched by name alone.
        definition.append_attribute("language") = sessionLanguage(request).c_str();
        for (const auto& field : fields) {
            auto node = definition.append_child("field");
            node.append_attribute("name") = field.name.c_str();
            node.append_attribute("label") = field.label.c_str();
            node.append_attribute("kind") = field.kind.c_str();
            node.append_attribute("default") = field.defaultValue.c_str();
        }
    }
    return {cname, envelope.text(), {}, 0};
}

// Refuses the request outright only if it is no XML or has no setting element. An unsupported
// language or action is reported inside a normal envelope, as result="failure" with a message.
CommandReply SettingsCommands::changeSettings(const CommandRequest& request) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return badRequest("changesettings", "The request is not an XML document.");
    }
    const std::string cname = body.cname("changesettings");
    const auto asked = body.find("setting");
    if (!asked) {
        return badRequest(cname, "The request names no setting.");
    }
    const std::string action = asked.attribute("action").value();
    const std::string language = asked.attribute("language").value();

    Envelope envelope(cname);
    auto setting = envelope.info().append_child("setting");
    setting.append_attribute("action") = action.c_str();
    if (action == "changelocale") {
        const auto known = store_.languages();
        // The text must match a known language exactly, including its case.
        const bool ok = std::find(known.begin(), known.end(), language) != known.end();
        setting.append_attribute("result") = ok ? "success" : "failure";
        setting.append_attribute("language") = language.c_str();
        if (ok && request.session) {
            // Works on a copy, as update() replaces the stored entry as a whole; every field
            // except the language must therefore carry over unchanged.
            Session session = *request.session;
            session.language = language;
            sessions_.update(session);
        } else if (!ok) {
            setting.append_attribute("message") = ("Unsupported language " + language).c_str();
        }
    } else {
        // An absent action attribute reads as empty text and ends up here as well.
        setting.append_attribute("result") = "failure";
        setting.append_attribute("message") = ("Unsupported settings action " + action).c_str();
    }
    return {cname, envelope.text(), {}, 0};
}
