/*
 * Answers the local recognition details and changes object locks. Both commands parse the body,
 * take the elements under its cadobjectlist and look them up in the Store. The details command
 * leaves out unknown objects and adds a version from the TransferLedger, while the lock command
 * refuses the whole request at the first object that fails a check. A lock is the user name in the
 * object's lockedBy, empty when free, and the lock list is read from the same field.
 */
#include "RecognitionCommands.h"

#include "Envelope.h"
#include "RequestXml.h"
#include "Store.h"
#include "TransferLedger.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kSyncCname = "synclocalrecognition";
constexpr const char* kLockCname = "lockunlockEx";

CommandReply immediate(const std::string& cname, const std::string& envelope) {
    return {cname, envelope, {}, 0};
}

// Type kinds of a type, separated by "|".
std::string classification(const std::string& type) {
    if (type == "Assembly" || type == "Part") {
        return "TYPE_CAD_MODEL_LIKE";
    }
    if (type == "Drawing") {
        return "TYPE_CAD_MODEL_LIKE|TYPE_DRAWING_LIKE";
    }
    if (type == "Drawing Format") {
        return "TYPE_OBJECT_WITHOUT_FILE";
    }
    if (type == "Visu") {
        return "TYPE_3DREPRESENTATION_LIKE";
    }
    // A type not listed above gives an empty classification; the object is still answered.
    return "";
}

// An object of a request: by "phid" when it has one, else by "cadid".
std::optional<ObjectRecord> lookup(Store& store, pugi::xml_node node) {
    const std::string phid = node.attribute("phid").value();
    const std::string cadid = node.attribute("cadid").value();
    if (!phid.empty()) {
        // A phid that finds nothing ends the lookup; the cadid is not tried as a second chance.
        return store.objectByPhid(phid);
    }
    return cadid.empty() ? std::nullopt : store.objectByCadid(cadid);
}

// Keeps the element children only, since children() can also yield text nodes. The nodes are
// handles into the body's document, so the RequestXml must outlive the returned vector. A missing
// cadobjectlist gives an empty vector.
std::vector<pugi::xml_node> objectsOf(const RequestXml& body) {
    std::vector<pugi::xml_node> out;
    for (auto node : body.find("cadobjectlist").children()) {
        if (node.type() == pugi::node_element) {
            out.push_back(node);
        }
    }
    return out;
}

} // namespace

RecognitionCommands::RecognitionCommands(Store& store, TransferLedger& ledger)
    : store_(store), ledger_(ledger) {}

CommandReply RecognitionCommands::lrdDetails(const CommandRequest& request) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return immediate(kSyncCname,
                         Envelope::failureText(kSyncCname, "BAD_REQUEST",
                                               "The recognition request is not an XML document."));
    }
    const std::string cname = body.cname(kSyncCname);
    // Only its presence is checked; the value is not used further.
    if (request.param("TransactionUID").empty()) {
        return immediate(cname, Envelope::failureText(cname, "BAD_REQUEST",
                                                      "The parameter TransactionUID is missing."));
    }
    Envelope envelope(cname);
    auto list = envelope.info().append_child("cadobjectlist");
    int count = 0;
    for (const auto node : objectsOf(body)) {
        const auto object = lookup(store_, node);
        if (!object) {
            continue; // the platform does not know it: not in the answer
        }
        // Raises a ledger result below 1 to 1, so the answer never shows version 0.
        const int version = std::max(1, ledger_.latestVersion(object->phid));
        // Joins the version and the first eight characters of the hash: version 3 with a hash
        // starting a1b2c3d4e5 gives 3.a1b2c3d4, so the ceStamp is CE-3.a1b2c3d4. A change of the
        // version or of those characters changes all three stamps. substr accepts a shorter or
        // empty hash.
        const std::string stamp = std::to_string(version) + "." + object->md5.substr(0, 8);
        auto out = list.append_child("cadobject");
        out.append_attribute("phid") = object->phid.c_str();
        out.append_attribute("cadid") = object->cadid.c_str();
        out.append_attribute("classification") = classification(object->type).c_str();
        out.append_attribute("type") = object->type.c_str();
        // The platform does not know the workstation's folders: it gives back the caller's.
        out.append_attribute("dirname") = node.attribute("dirname").value();
        out.append_attribute("filename") = object->filename.c_str();
        out.append_attribute("hashcode") = object->md5.c_str();
        out.append_attribute("qvtype") = object->type.c_str();
        out.append_attribute("cadorigin") = object->cadOrigin.c_str();
        out.append_attribute("ceStamp") = ("CE-" + stamp).c_str();
        out.append_attribute("xsStamp") = ("XS-" + stamp).c_str();
        out.append_attribute("macroceStamp") = ("MCE-" + stamp).c_str();
        out.append_attribute("version") = version;
        out.append_attribute("lockedby") = object->lockedBy.c_str();
        ++count;
    }
    list.prepend_attribute("count") = count;
    return immediate(cname, envelope.text());
}

CommandReply RecognitionCommands::lockUnlock(const CommandRequest& request) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return immediate(kLockCname,
                         Envelope::failureText(kLockCname, "BAD_REQUEST",
                                               "The lock request is not an XML document."));
    }
    const std::string cname = body.cname(kLockCname);
    // A request without a session is treated like one with an empty user name. Neither may go on,
    // because an empty lockedBy means unlocked.
    const std::string user = request.session ? request.session->user : std::string();
    if (user.empty()) {
        return immediate(cname,
                         Envelope::failureText(cname, "NO_USER", "Locks need a logged-in user."));
    }
    const std::string defaultOperation = body.root().attribute("operation").value();
    struct Change {
        ObjectRecord object;
        bool lock = false;
    };
    // Filled by the checks and written only after every object has passed. A refusal returns from
    // the lambda before the first write, so there is nothing to roll back; a non-empty code then
    // tells the lines after the transaction to answer with a failure.
    std::vector<Change> changes;
    std::string code;
    std::string message;
    // All or nothing: every object is checked and changed in one transaction.
    store_.transaction([&] {
        for (const auto node : objectsOf(body)) {
            std::string operation = node.attribute("operation").value();
            // An operation on the object wins over the one on the root, so one request can lock
            // some objects and unlock others.
            if (operation.empty()) {
                operation = defaultOperation;
            }
            if (operation != "lock" && operation != "unlock") {
                code = "BAD_REQUEST";
                message = "The operation must be lock or unlock, not '" + operation + "'.";
                return;
            }
            auto object = lookup(store_, node);
            if (!object) {
                code = "UNKNOWN_OBJECT";
                message = std::string("The platform has no object ") +
                          node.attribute("phid").value() + node.attribute("cadid").value() + ".";
                return;
            }
            const bool lock = operation == "lock";
            // Only another user's lock is refused. Locking an object the user already holds, or
            // unlocking a free one, passes and is answered as a success.
            if (!object->lockedBy.empty() && object->lockedBy != user) {
                code = lock ? "OBJECT_LOCKED" : "NOT_LOCK_OWNER";
                message = "The object " + object->name + " is locked by " + object->lockedBy + ".";
                return;
            }
            // Copies the object as it was before any change. If a request names the same object
            // twice, both entries are checked against that state and the later write wins.
            changes.push_back({*object, lock});
        }
        if (changes.empty()) {
            code = "BAD_REQUEST";
            message = "The request names no object.";
            return;
        }
        for (auto& change : changes) {
            // The copy is updated too, because the answer below reads lockedBy from it.
            change.object.lockedBy = change.lock ? user : std::string();
            store_.setLockedBy(change.object.phid, change.object.lockedBy);
        }
    });
    if (!code.empty()) {
        return immediate(cname, Envelope::failureText(cname, code, message));
    }
    Envelope envelope(cname);
    auto list = envelope.info().append_child("cadobjectlist");
    for (const auto& change : changes) {
        auto out = list.append_child("cadobject");
        out.append_attribute("cadid") = change.object.cadid.c_str();
        out.append_attribute("phid") = change.object.phid.c_str();
        out.append_attribute("name") = change.object.name.c_str();
        out.append_attribute("operation") = change.lock ? "lock" : "unlock";
        out.append_attribute("locked") = change.lock ? "true" : "false";
        out.append_attribute("lockedby") = change.object.lockedBy.c_str();
    }
    return immediate(cname, envelope.text());
}

nlohmann::json RecognitionCommands::locksJson(Store& store) {
    // Starts as an array so that no locks give [] and not null.
    auto out = nlohmann::json::array();
    for (const auto& o : store.objects()) {
        if (!o.lockedBy.empty()) {
            out.push_back(
                {{"phid", o.phid}, {"cadid", o.cadid}, {"name", o.name}, {"user", o.lockedBy}});
        }
    }
    return out;
}
