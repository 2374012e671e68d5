/*
 * Answers check-out requests from the store's records and the vault's files, and turns every
 * refusal into a failure envelope instead of an exception of its own. Structure requests arrive as
 * XML, are widened to everything below the requested objects and go back as one cadobject element
 * per object. Ticket requests arrive as JSON and leave as groups of files, each group registered
 * in the ledger under one ticket. Every handler gathers its keys first, asks the store once per
 * kind of key, and then relies on the results lining up with the keys by position.
 */
#include "CheckoutCommands.h"

#include "Envelope.h"
#include "FcsDownload.h"
#include "RequestXml.h"
#include "SimConfig.h"
#include "Store.h"
#include "TransferLedger.h"
#include "Vault.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

namespace {

constexpr const char* kStoreName = "STORE";
constexpr const char* kSessionTimeout = "1800";
constexpr const char* kCheckoutCname = "checkoutEx";

// Wall-clock milliseconds since the epoch, the unit that ticket expiry times are computed in.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads a field leniently: a string comes back as it is and an integer as its decimal text, so
// 4711 and "4711" are the same id. A missing key, a null, a fraction, a nested value or a
// non-object all give an empty string, which callers treat as "not given".
std::string member(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) {
        return {};
    }
    const auto& value = object.at(key);
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<std::int64_t>());
    }
    return {};
}

CommandReply failure(const std::string& cname, const std::string& code,
                     const std::string& message) {
    return CommandReply{cname, Envelope::failureText(cname, code, message), {}, 0};
}

// The attributes of an object in an expand answer, in their order: the record's own strings
// (nothing is copied), with the size and MD5 the vault file had when it was stored, read
// again only when the object has none.
class ObjectAttributes {
public:
    ObjectAttributes(const ObjectRecord& o, const Vault& vault) : size_(std::to_string(o.size)) {
        // The view refers to the record's own string, so the record must outlive this object; in
        // structure() the objects vector keeps it alive.
        std::string_view md5 = o.md5;
        // A recorded size of 0 or less counts as unknown, as does an empty MD5; either one causes
        // the vault file to be read, and then both values are replaced together. If no digest
        // comes back, the recorded values stand.
        if (!o.vaultFile.empty() && (o.md5.empty() || o.size <= 0)) {
            held_ = vault.digest(o.vaultFile);
            if (held_) {
                size_ = std::to_string(held_->first);
                md5 = held_->second;
            }
        }
        // One phid fills two attributes and one type fills three, and locked is derived from
        // whether lockedBy is empty. The number of entries must equal the size of the array: a
        // shorter list would leave a null name at the end, which the writers below would
        // dereference.
        values_ = {{{"cadid", o.cadid},
                    {"phid", o.phid},
                    {"oid", o.phid},
                    {"type", o.type},
                    {"bustype", o.type},
                    {"qvtype", o.type},
                    {"name", o.name},
                    {"revision", o.revision},
                    {"filename", o.filename},
                    {"dirname", ""},
                    {"streamkind", ""},
                    {"cadorigin", o.cadOrigin},
                    {"authfilesize", size_},
                    {"visufilesize", "0"},
                    {"hashcode", md5},
                    {"lockedby", o.lockedBy},
                    {"locked", o.lockedBy.empty() ? "false" : "true"}}};
    }
    ObjectAttributes(ObjectAttributes&&) = default;

    // No value holds a character that XML escapes (markup, quotes, control characters): the
    // element's text is the values as they are.
    bool plain() const {
        for (const auto& [name, value] : values_) {
            for (const char c : value) {
                // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be
                // negative, compare below 0x20 and wrongly count as control characters.
                if (static_cast<unsigned char>(c) < 0x20 || c == '&' || c == '<' || c == '>' ||
                    c == '"' || c == '\'') {
                    return false;
                }
            }
        }
        return true;
    }
    void appendTo(pugi::xml_node node) const {
        for (const auto& [name, value] : values_) {
            // The length is passed along because a string_view need not end in a null character.
            node.append_attribute(name).set_value(value.data(), value.size());
        }
    }
    // The element as the document writes an element without children (only when plain).
    void appendElement(std::string& out) const {
        // The spelling, down to the space before the closing slash, has to match what pugixml
        // writes for an element without children: structure() searches the document's text for
        // exactly this string and falls back to the slower way when it differs.
        out += "<cadobject";
        for (const auto& [name, value] : values_) {
            out += ' ';
            out += name;
            out += "=\"";
            out += value;
            out += '"';
        }
        out += " />";
    }
    std::string element() const {
        std::string out;
        appendElement(out);
        return out;
    }

private:
    // Backing storage for views in values_: authfilesize points into this string, and hashcode
    // points into held_ when the vault file was read.
    std::string size_;
    std::optional<std::pair<std::uintmax_t, std::string>> held_;
    std::array<std::pair<const char*, std::string_view>, 17> values_;
};

} // namespace

CheckoutCommands::CheckoutCommands(Store& store, TransferLedger& ledger, Vault& vault,
                                   SimConfig& config, std::function<std::string()> baseUrl)
    : store_(store), ledger_(ledger), vault_(vault), config_(config), baseUrl_(std::move(baseUrl)) {
}

CommandReply CheckoutCommands::expand(const CommandRequest& request) {
    return structure(request, false);
}

CommandReply CheckoutCommands::path(const CommandRequest& request) {
    return structure(request, true);
}

// Shared body of expand and path, in four steps: collect the requested keys, resolve them, walk
// down through the children, and write the answer. The path flag changes nothing but the
// nocompletion attribute on the root. One requested object that can't be resolved fails the whole
// request.
CommandReply CheckoutCommands::structure(const CommandRequest& request, bool path) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return failure(kCheckoutCname, "BAD_REQUEST", "The check-out request is not XML.");
    }
    const std::string cname = body.cname(kCheckoutCname);
    const pugi::xml_node list = body.find("cadobjectlist");
    if (!list) {
        return failure(cname, "BAD_REQUEST", "The check-out request has no cadobjectlist.");
    }
    // The objects asked for, by phid, else by cadid, all fetched at once.
    std::vector<std::string> keys;
    // Runs parallel to keys: entry i tells which of the two lookups key i went to.
    std::vector<bool> byPhid;
    for (pugi::xml_node node = list.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) {
            continue;
        }
        const std::string phid = node.attribute("phid").value();
        byPhid.push_back(!phid.empty());
        keys.push_back(!phid.empty() ? phid : node.attribute("cadid").value());
    }
    // Splitting keeps the relative order within each list, which the two cursors below depend on.
    // For keys P1, C7, P2 with C7 a cadid, phids is P1, P2 and cadids is C7; the third key then
    // reads foundByPhid[1].
    std::vector<std::string> phids;
    std::vector<std::string> cadids;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        (byPhid[i] ? phids : cadids).push_back(keys[i]);
    }
    const std::vector<Store::SharedObject> foundByPhid = store_.sharedByPhid(phids);
    const std::vector<Store::SharedObject> foundByCadid = store_.sharedByCadid(cadids);
    std::vector<Store::SharedObject> level;
    level.reserve(keys.size());
    std::size_t nextPhid = 0;
    std::size_t nextCadid = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Store::SharedObject& found =
            byPhid[i] ? foundByPhid[nextPhid++] : foundByCadid[nextCadid++];
        // An element with neither phid nor cadid has an empty key and is refused like an unknown
        // object.
        if (keys[i].empty() || !found) {
            return failure(cname, "UNKNOWN_OBJECT", "The server has no object " + keys[i] + ".");
        }
        level.push_back(found);
    }
    // Everything below them, breadth first, each object once, level by level: the children
    // and then the objects of a level are fetched at once.
    std::vector<Store::SharedObject> objects;
    objects.reserve(level.size());
    // The set holds views, not copies, so the records must stay in place and alive while it is
    // used; objects holds on to them until the function returns.
    std::unordered_set<std::string_view> seen; // the phids of `objects`
    seen.reserve(level.size());
    while (!level.empty()) {
        std::vector<std::string> parents;
        for (Store::SharedObject& object : level) {
            // This insertion is what guarantees uniqueness, also for an object requested twice. It
            // also ends cycles: if A contains B and B contains A, A is already seen when B's
            // children are read, and the next level is empty.
            if (seen.insert(object->phid).second) {
                parents.push_back(object->phid);
                objects.push_back(std::move(object));
            }
        }
        std::vector<std::string> below;
        for (std::vector<std::string>& children : store_.children(parents)) {
            for (std::string& child : children) {
                // Filters earlier levels only. A child shared by two parents of the same level
                // still lands in below twice, and the insertion above drops the second one on the
                // next round.
                if (!seen.count(child)) {
                    below.push_back(std::move(child));
                }
            }
        }
        level.clear();
        for (Store::SharedObject& record : store_.sharedByPhid(below)) {
            // A child id without a record is left out silently, unlike a requested object, whose
            // absence is an error.
            if (record) {
                level.push_back(std::move(record));
            }
        }
    }

    std::vector<ObjectAttributes> rows;
    // The reservation is required, not just faster: a row's values_ views its own size_ string,
    // and a growing vector would move the rows and could leave those views pointing at the old
    // place.
    rows.reserve(objects.size());
    bool plain = true;
    for (const Store::SharedObject& object : objects) {
        rows.emplace_back(*object, vault_);
        // Once one row needs escaping the rest are not scanned, since a single such row already
        // sends the whole answer through the document.
        plain = plain && rows.back().plain();
    }
    // The envelope with the first `inDocument` objects as elements of the document.
    auto answer = [&](std::size_t inDocument) {
        Envelope envelope(cname);
        pugi::xml_node info = envelope.info();
        pugi::xml_node root = info.parent();
        // These two root attributes are echoed from the request, and only when it carried them.
        for (const char* name : {"mode", "workingdirectory"}) {
            const pugi::xml_attribute given = body.root().attribute(name);
            if (given) {
                root.append_attribute(name) = given.value();
            }
        }
        if (path) {
            // Written for each path request; when the request lacks the attribute, as_bool gives
            // false and the answer says "false".
            root.append_attribute("nocompletion") =
                body.root().attribute("nocompletion").as_bool() ? "true" : "false";
        }
        pugi::xml_node out = info.append_child("cadobjectlist");
        for (std::size_t i = 0; i < inDocument; ++i) {
            rows[i].appendTo(out.append_child("cadobject"));
        }
        return envelope.text();
    };
    // Text with special characters needs the document's escaping, and with fewer than two rows
    // there is nothing to add as text. The size test also protects rows.front() below from an
    // empty list.
    if (!plain || rows.size() < 2) {
        return {cname, answer(rows.size()), {}, 0};
    }
    // Thousands of objects: the document writes the first, and the others are written as
    // text in the same form after it. The first one's line in the document's text is the
    // pattern (its indent, and the element as written here): when the line is not found as
    // expected, the document writes them all.
    const std::string text = answer(1);
    const std::string first = rows.front().element();
    // A failed search hands npos on to the next position, so the single check below catches a miss
    // at any step.
    const std::size_t listAt = text.find("<cadobjectlist>");
    const std::size_t at = listAt == std::string::npos ? listAt : text.find(first, listAt);
    const std::size_t lineStart = at == std::string::npos ? at : text.rfind('\n', at);
    const std::size_t lineEnd = at == std::string::npos ? at : at + first.size();
    // The order of the tests counts: the position checks come before text[lineEnd] is read. The
    // last test demands that only spaces stand between the line's start and the element, so an
    // indent made of tabs also takes the fallback.
    if (lineStart == std::string::npos || lineEnd >= text.size() || text[lineEnd] != '\n' ||
        text.find_first_not_of(' ', lineStart + 1) != at) {
        return {cname, answer(rows.size()), {}, 0};
    }
    // With the newline at 100 and the element at 105, the indent is the 4 characters from 101 on.
    const std::string_view indent(text.data() + lineStart + 1, at - lineStart - 1);
    std::string whole;
    // An estimate that takes each row to be as long as the first; longer rows merely make the
    // string grow.
    whole.reserve(text.size() + rows.size() * (indent.size() + first.size() + 1));
    whole.append(text, 0, lineEnd + 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        whole += indent;
        rows[i].appendElement(whole);
        whole += '\n';
    }
    // Adds what followed the first element's line, including the closing tags, so the new lines
    // end up inside the list.
    whole.append(text, lineEnd + 1, std::string::npos);
    return {cname, std::move(whole), {}, 0};
}

CommandReply CheckoutCommands::tickets(const CommandRequest& request) {
    const std::string cname = request.name;
    // With exceptions switched off, malformed JSON gives a discarded value, which is not an object
    // and so fails the next check.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("input") || !body["input"].is_array()) {
        return failure(cname, "BAD_REQUEST",
                       "The ticket request is not a JSON object with an input array.");
    }
    std::vector<TicketFile> files;
    std::set<std::string> cadids;
    auto names = nlohmann::json::object();
    auto failed = nlohmann::json::array();
    // The objects of all entries at once: by phid ("cvId") when an entry has one, else by cadid.
    std::vector<std::string> phids;
    std::vector<std::string> byCadid;
    for (const auto& entry : body["input"]) {
        const std::string cadid = member(entry, "cadid");
        if (!entry.is_object() || cadid.empty()) {
            return failure(cname, "BAD_REQUEST", "A ticket input has no cadid.");
        }
        // The cadid is the key of the file name map in the answer, so a second entry would
        // overwrite the first.
        if (!cadids.insert(cadid).second) {
            return failure(cname, "BAD_REQUEST", "The cadid " + cadid + " is asked for twice.");
        }
        const std::string phid = member(entry, "cvId");
        (phid.empty() ? byCadid : phids).push_back(phid.empty() ? cadid : phid);
    }
    const std::vector<Store::SharedObject> foundByPhid = store_.sharedByPhid(phids);
    const std::vector<Store::SharedObject> foundByCadid = store_.sharedByCadid(byCadid);
    std::size_t nextPhid = 0;
    std::size_t nextCadid = 0;
    for (const auto& entry : body["input"]) {
        const std::string cadid = member(entry, "cadid");
        const std::string phid = member(entry, "cvId");
        // Must make the same phid-or-cadid choice as the first loop, and advance one cursor for
        // every entry, even those skipped further down; otherwise later entries would be paired
        // with the wrong object.
        const Store::SharedObject& object =
            phid.empty() ? foundByCadid[nextCadid++] : foundByPhid[nextPhid++];
        if (!object) {
            return failure(cname, "UNKNOWN_OBJECT",
                           "The server has no object " + (phid.empty() ? cadid : phid) + ".");
        }
        if (object->vaultFile.empty()) {
            continue; // nothing to fetch for this object
        }
        if (!vault_.exists(object->vaultFile)) {
            failed.push_back(cadid); // the vault lost its file: no ticket can be issued
            continue;
        }
        // A name in the request wins over the stored one. With dirname "parts" and filename
        // "bolt.prt" the local path is "parts/bolt.prt", while the name map gets "bolt.prt" alone.
        std::string filename = member(entry, "filename");
        if (filename.empty()) {
            filename = object->filename;
        }
        const std::string dirname = member(entry, "dirname");
        files.push_back({cadid, object->vaultFile,
                         dirname.empty() ? filename : dirname + "/" + filename, "generic", 1});
        names[cadid] = filename;
    }

    const std::size_t split = static_cast<std::size_t>(config_.ticketSplit());
    std::vector<std::vector<TicketFile>> groups;
    for (auto& file : files) {
        // Files fill groups in request order: five files with a split of 2 give groups of 2, 2 and
        // 1. A split of 0 keeps them all in one group, and no files at all means no group and an
        // empty ticket list.
        if (groups.empty() || (split > 0 && groups.back().size() >= split)) {
            groups.emplace_back();
        }
        groups.back().push_back(std::move(file));
    }
    const std::string transaction = "checkout:" + request.param("TransactionUID");
    // Computed once, so all groups of an answer expire together.
    const std::int64_t expires = nowMs() + config_.ticketExpiryMs();
    // The answer is built by moving each part into place: an answer of 100,000 files is not
    // copied on its way.
    auto ticketList = nlohmann::json::array();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const FcsTicket ticket =
            FcsDownload::issue(ledger_, transaction, std::move(groups[g]), expires);
        auto stored = nlohmann::json::array();
        auto local = nlohmann::json::array();
        auto cadidList = nlohmann::json::array();
        auto formats = nlohmann::json::array();
        // The group was moved into the call, so the files are read back from the ticket. The four
        // arrays are parallel: position i in each describes the same file.
        for (const auto& file : ticket.files) {
            stored.push_back(file.storedName);
            local.push_back(file.localPath);
            cadidList.push_back(file.cadid);
            formats.push_back(file.format);
        }
        nlohmann::json location = {{"storeName", kStoreName},
                                   {"locationName", FcsDownload::kLocation},
                                   {"locationURL", baseUrl_() + FcsDownload::kPath},
                                   {"locationTicketInfo", ticket.text}};
        location["locationQvFilesList"] = std::move(stored);
        location["locationFilesList"] = std::move(local);
        location["locationCadidList"] = std::move(cadidList);
        location["locationFileFormatsList"] = std::move(formats);
        nlohmann::json group = nlohmann::json::object();
        // Groups are numbered from 1 in the answer, so index 0 becomes "FCS-1".
        group["FCS-" + std::to_string(g + 1)] = std::move(location);
        ticketList.push_back(std::move(group));
    }
    nlohmann::json entry = {{"sessionTimeout", kSessionTimeout}};
    entry["ticket"] = std::move(ticketList);
    entry["filename"] = nlohmann::json::array();
    entry["filename"].push_back(std::move(names));
    // The key is present only when at least one vault file was missing; the other files still get
    // their tickets.
    if (!failed.empty()) {
        entry["failedids"] = std::move(failed);
    }
    nlohmann::json answer = nlohmann::json::object();
    answer["response"] = nlohmann::json::array();
    answer["response"].push_back(std::move(entry));
    Envelope envelope(cname);
    envelope.setFormat("JSON");
    envelope.setCommandData(answer.dump());
    return {cname, envelope.text(), {}, 0};
}

CommandReply CheckoutCommands::streamAttributes(const CommandRequest& request) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return failure(kCheckoutCname, "BAD_REQUEST", "The stream request is not XML.");
    }
    const std::string cname = request.name;
    const pugi::xml_node list = body.find("cadobjectlist");
    if (!list) {
        return failure(cname, "BAD_REQUEST", "The stream request has no cadobjectlist.");
    }
    // Objects are identified by cadid alone here, and one element without it refuses the request
    // before the store is asked.
    std::vector<std::string> cadids;
    for (pugi::xml_node node = list.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) {
            continue;
        }
        cadids.emplace_back(node.attribute("cadid").value());
        if (cadids.back().empty()) {
            return failure(cname, "BAD_REQUEST", "An object of the stream request has no cadid.");
        }
    }
    const std::vector<Store::SharedObject> objects = store_.sharedByCadid(cadids);
    auto attributes = nlohmann::json::object();
    for (std::size_t i = 0; i < cadids.size(); ++i) {
        const Store::SharedObject& object = objects[i];
        if (!object) {
            return failure(cname, "UNKNOWN_OBJECT", "The server has no object " + cadids[i] + ".");
        }
        std::string size = std::to_string(object->size);
        std::string md5 = object->md5;
        bool held = false;
        if (!object->vaultFile.empty() && vault_.exists(object->vaultFile)) {
            held = true;
            // The size and MD5 the vault file had when it was stored; read again only when
            // the object has none.
            if (object->md5.empty() || object->size <= 0) {
                const auto digest = vault_.digest(object->vaultFile);
                // A file that exists but yields no digest is reported as not held, with the
                // record's own size and MD5 left in place.
                held = digest.has_value();
                if (digest) {
                    size = std::to_string(digest->first);
                    md5 = digest->second;
                }
            }
        }
        // A cadid listed twice is assigned twice under the same key and appears once in the
        // answer.
        attributes[cadids[i]] = {{"filename", object->filename},
                                 {"synchroStatus", held ? "TRUE" : "FALSE"},
                                 {"hashcode", md5},
                                 {"filesize", size}};
    }
    // The explicit array call makes response a one-element array that wraps the attribute map.
    const nlohmann::json answer = {{"response", nlohmann::json::array({attributes})}};
    Envelope envelope(cname);
    envelope.setFormat("JSON");
    envelope.setCommandData(answer.dump());
    return {cname, envelope.text(), {}, 0};
}
