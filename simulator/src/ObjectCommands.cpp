/*
 * Answers the object search and the object details from the Store as XML envelopes. Both parse the
 * request body first and answer BAD_REQUEST when it is not an XML document. Known objects are
 * written by one shared attribute writer, so an object looks alike in both answers. Search sets
 * the last reply field to 0, details sets it to the configured job polls.
 */
#include "ObjectCommands.h"

#include "Envelope.h"
#include "GlobPattern.h"
#include "RequestXml.h"
#include "SimConfig.h"
#include "Store.h"

#include <map>

namespace {

void writeObject(pugi::xml_node node, const ObjectRecord& o) {
    node.append_attribute("cadid") = o.cadid.c_str();
    node.append_attribute("phid") = o.phid.c_str();
    node.append_attribute("type") = o.type.c_str();
    node.append_attribute("name") = o.name.c_str();
    node.append_attribute("filename") = o.filename.c_str();
    node.append_attribute("revision") = o.revision.c_str();
    node.append_attribute("cadorigin") = o.cadOrigin.c_str();
    node.append_attribute("authfilesize") = std::to_string(o.size).c_str();
    node.append_attribute("hashcode") = o.md5.c_str();
    node.append_attribute("locked") = o.lockedBy.empty() ? "false" : "true";
    node.append_attribute("lockedby") = o.lockedBy.c_str();
}

} // namespace

ObjectCommands::ObjectCommands(Store& store, SimConfig& config) : store_(store), config_(config) {}

CommandReply ObjectCommands::search(const CommandRequest& request) {
    RequestXml body(request.body);
    // The cname used when the body gives none or cannot be parsed follows the command name, since
    // both search commands run through this method.
    const std::string fallback = request.name == "findObjects" ? "findobjects" : "search";
    if (!body.ok()) {
        return {fallback,
                Envelope::failureText(fallback, "BAD_REQUEST",
                                      "The search request is not an XML document."),
                {},
                0};
    }
    const std::string cname = body.cname(fallback);
    const auto query = body.find("query");
    const GlobPattern name(query.attribute("name").value());
    const GlobPattern type(query.attribute("type").value());
    const std::string phid = query.attribute("phid").value();
    const std::string cadid = query.attribute("cadid").value();
    // Without a limit attribute at most 1000 objects are listed; a limit of 0 or less gives an
    // empty list.
    const int limit = query.attribute("limit").as_int(1000);

    Envelope envelope(cname);
    auto list = envelope.info().append_child("cadobjectlist");
    int count = 0;
    for (const auto& o : store_.objects()) {
        if (count >= limit) {
            break;
        }
        // The name and type patterns must both match; phid and cadid are compared exactly, and
        // only when given.
        if (!name.matches(o.name) || !type.matches(o.type) || (!phid.empty() && o.phid != phid) ||
            (!cadid.empty() && o.cadid != cadid)) {
            continue;
        }
        writeObject(list.append_child("cadobject"), o);
        ++count;
    }
    // Known only after the loop, so it is put in front afterwards. It counts the objects listed,
    // not all matches: with limit 2 and five matches it is 2.
    list.prepend_attribute("count") = count;
    return {cname, envelope.text(), {}, 0};
}

CommandReply ObjectCommands::details(const CommandRequest& request) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return {"cadobjdetails",
                Envelope::failureText("cadobjdetails", "BAD_REQUEST",
                                      "The details request is not an XML document."),
                {},
                0};
    }
    const std::string cname = body.cname("cadobjdetails");
    std::map<std::string, int> children;
    // One pass over the links counts the children per parent, so the loop below needs no scan per
    // object.
    for (const auto& link : store_.links()) {
        ++children[link.parentPhid];
    }
    Envelope envelope(cname);
    auto list = envelope.info().append_child("cadobjectlist");
    for (auto asked : body.find("cadobjectlist").children()) {
        if (asked.type() != pugi::node_element) {
            continue;
        }
        const std::string phid = asked.attribute("phid").value();
        const std::string cadid = asked.attribute("cadid").value();
        auto object = phid.empty() ? store_.objectByCadid(cadid) : store_.objectByPhid(phid);
        auto node = list.append_child("cadobject");
        // An unknown object still gets a node that echoes the ids asked for, so the answer has one
        // node per element of the request.
        if (!object) {
            node.append_attribute("cadid") = cadid.c_str();
            node.append_attribute("phid") = phid.c_str();
            node.append_attribute("found") = "false";
            continue;
        }
        writeObject(node, *object);
        node.append_attribute("found") = "true";
        // operator[] gives 0 for an object that is no link's parent.
        node.append_attribute("children") = children[object->phid];
    }
    return {cname, envelope.text(), {}, config_.jobPolls()};
}
