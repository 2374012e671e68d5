/*
 * Answers the three steps of a check-in: tickets() spreads the wanted files over upload tickets,
 * metadata() settles the identity of the objects and leaves them pending, and commit() joins
 * pending objects, commit records and upload receipts into new versions. The steps hand their
 * state on through the TransferLedger, keyed by the TransactionUID, so metadata() has to come
 * before commit() of the same transaction. commit() writes to the store only after its checks have
 * passed. Failures go back as replies rather than as exceptions thrown here.
 */
#include "CheckinCommands.h"

#include "Crypto.h"
#include "Envelope.h"
#include "RequestXml.h"
#include "SimConfig.h"
#include "Store.h"
#include "TransferLedger.h"
#include "Vault.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace {

constexpr const char* kLocationName = "SIMFCS";
constexpr const char* kStoreName = "STORE";
constexpr const char* kSessionTimeout = "1800";
constexpr const char* kCheckinCname = "checkinEx";

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string lower(std::string text) {
    // The character passes as unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A member of a JSON object as text: strings as they are, numbers in decimal, else empty.
std::string member(const nlohmann::json& object, const char* key) {
    // The object test comes first because callers pass entries of whatever JSON type the client
    // sent. Null, booleans, fractions and nested values give an empty text, which callers treat as
    // missing; the number 42 and the string "42" give the same text.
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

std::string baseName(const std::string& path) {
    // Both separators count, so the client's path may come from Windows or Unix: "C:\cad\a.prt"
    // and "/cad/a.prt" both give "a.prt". A path that ends in a separator gives an empty name.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

CommandReply immediateFailure(const std::string& cname, const std::string& code,
                              const std::string& message) {
    return CommandReply{cname, Envelope::failureText(cname, code, message), {}, 0};
}

// Differs from immediateFailure only in the poll count: a request refused for its form is answered
// with 0 polls, while a failure found in its content carries the configured count, as a successful
// job does.
CommandReply jobFailure(const std::string& cname, const std::string& code,
                        const std::string& message, int polls) {
    return CommandReply{cname, Envelope::failureText(cname, code, message), {}, polls};
}

// The receipt inside the upload text the FCS client kept: the value of the hidden input
// "__fcs__jobReceipt", or the whole text when it is a bare receipt.
std::string receiptOf(const std::string& uploadText) {
    const auto name = uploadText.find("__fcs__jobReceipt");
    if (name == std::string::npos) {
        return trim(uploadText);
    }
    // "value=" has 6 characters, so the quote stands at value + 6 and the receipt starts at value
    // + 7. In value='R1' the closing quote is searched from the R, which yields R1. A missing
    // value, an unquoted one or an unclosed quote gives an empty text, which commit() reports as
    // UPLOAD_MISSING.
    const auto value = uploadText.find("value=", name);
    if (value == std::string::npos || value + 6 >= uploadText.size()) {
        return {};
    }
    const char quote = uploadText[value + 6];
    if (quote != '\'' && quote != '"') {
        return {};
    }
    const auto end = uploadText.find(quote, value + 7);
    return end == std::string::npos ? std::string() : uploadText.substr(value + 7, end - value - 7);
}

// An upload entry of the commit body; the md5 object (null when none) points into the body.
struct UploadEntry {
    std::string uploadText;
    std::string location;
    const nlohmann::json* md5ByCadid = nullptr;
};

} // namespace

CheckinCommands::CheckinCommands(Store& store, TransferLedger& ledger, Vault& vault,
                                 SimConfig& config, std::function<std::string()> baseUrl)
    : store_(store), ledger_(ledger), vault_(vault), config_(config), baseUrl_(std::move(baseUrl)) {
}

CommandReply CheckinCommands::tickets(const CommandRequest& request) {
    const std::string cname = request.name;
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    // The parser is told not to throw; malformed text comes back as a discarded value, which is
    // not an object and so ends here. The contains test must precede body["input"], since
    // operator[] on a const object may not be used with an absent key.
    if (!body.is_object() || (body.contains("input") && !body["input"].is_array())) {
        return immediateFailure(cname, "BAD_REQUEST",
                                "The ticket request is not a JSON object with an input array.");
    }
    std::vector<TicketFile> files;
    std::set<std::string> cadids;
    // A named constant, so that both branches of the conditional below are references to const
    // JSON and the input array is walked without a copy.
    static const nlohmann::json kNoInput = nlohmann::json::array();
    for (const auto& entry : body.contains("input") ? body.at("input") : kNoInput) {
        const std::string cadid = member(entry, "cadid");
        if (!entry.is_object() || cadid.empty()) {
            return immediateFailure(cname, "BAD_REQUEST", "A ticket input has no cadid.");
        }
        if (!cadids.insert(cadid).second) {
            return immediateFailure(cname, "BAD_REQUEST",
                                    "The cadid " + cadid + " is asked for twice.");
        }
        const std::string path = member(entry, "fileNamePath");
        // An object without a file still takes part in the duplicate test above but gets no place
        // on a ticket. It can be checked in by its metadata alone.
        if (path.empty()) {
            continue;
        }
        const std::string stored = baseName(path);
        if (!Vault::validName(stored)) {
            return immediateFailure(cname, "BAD_REQUEST",
                                    "The file name of " + cadid + " is not acceptable.");
        }
        const std::string countText = member(entry, "count");
        // Just the text or number 2 gives 2; an absent or different count falls back to 1.
        int count = 1;
        if (countText == "2") {
            count = 2;
        }
        files.push_back({cadid, stored, path, member(entry, "format"), count});
    }

    // Files go to tickets in order; a ticket holds each stored name once and at most
    // ticket_split files. Every ticket names the same location.
    const std::size_t split = static_cast<std::size_t>(config_.ticketSplit());
    std::vector<std::vector<TicketFile>> groups;
    std::vector<std::set<std::string>> groupNames;
    for (const auto& file : files) {
        // The key is lower case so that "A.prt" and "a.PRT" count as the same name and land on
        // different tickets.
        const std::string key = lower(file.storedName);
        // First fit: each file starts again at the first group and moves on while that one is full
        // or has the name. With a split of 2, the names a, b, a, c give the groups {a, b} and {a,
        // c}. A split of 0 sets no limit on the number, and then only equal names open another
        // group.
        std::size_t g = 0;
        while (g < groups.size() &&
               ((split > 0 && groups[g].size() >= split) || groupNames[g].count(key) > 0)) {
            ++g;
        }
        if (g == groups.size()) {
            groups.emplace_back();
            groupNames.emplace_back();
        }
        groups[g].push_back(file);
        groupNames[g].insert(key);
    }

    const std::string transaction = request.param("TransactionUID");
    // Taken once before the loop, so the tickets of one answer expire together.
    const std::int64_t expires = nowMs() + config_.ticketExpiryMs();
    auto ticketInfo = nlohmann::json::array();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        FcsTicket ticket{"FCS-" + Crypto::randomHex(24), transaction, kLocationName, expires,
                         groups[g]};
        // The ledger must know the ticket before the answer leaves, because commit() later asks it
        // which stored name was given to which cadid.
        ledger_.addTicket(ticket);
        // These four arrays are parallel: position i in each describes the same file, so they have
        // to be filled together and in the same order.
        auto storedNames = nlohmann::json::array();
        auto localPaths = nlohmann::json::array();
        auto cadidList = nlohmann::json::array();
        auto formats = nlohmann::json::array();
        for (const auto& file : groups[g]) {
            storedNames.push_back(file.storedName);
            localPaths.push_back(file.localPath);
            cadidList.push_back(file.cadid);
            formats.push_back(file.format.empty() ? "generic" : file.format);
        }
        nlohmann::json location = nlohmann::json::object();
        location["locationQvFilesList"] = std::move(storedNames);
        location["storeName"] = kStoreName;
        location["locationName"] = kLocationName;
        location["locationURL"] = baseUrl_() + "/fcs/upload";
        location["locationFilesList"] = std::move(localPaths);
        location["cadIdList"] = std::move(cadidList);
        location["locationFileFormatsList"] = std::move(formats);
        location["locationTicketInfo"] = ticket.text;
        nlohmann::json group = nlohmann::json::object();
        group["FCS-" + std::to_string(g + 1)] = std::move(location);
        ticketInfo.push_back(std::move(group));
    }
    const nlohmann::json answer = {
        {"response", nlohmann::json::array({{{"sessionTimeout", kSessionTimeout},
                                             {"TicketInfo", std::move(ticketInfo)}}})}};
    Envelope envelope(cname);
    envelope.setFormat("JSON");
    envelope.setCommandData(answer.dump());
    return {cname, envelope.text(), {}, 0};
}

CommandReply CheckinCommands::metadata(const CommandRequest& request) {
    RequestXml body(request.body);
    if (!body.ok()) {
        return immediateFailure(kCheckinCname, "BAD_REQUEST",
                                "The check-in request is not an XML document.");
    }
    const std::string cname = body.cname(kCheckinCname);
    const std::string transaction = request.param("TransactionUID");
    if (transaction.empty()) {
        return immediateFailure(cname, "BAD_REQUEST", "The parameter TransactionUID is missing.");
    }
    const int polls = config_.jobPolls();
    const std::string user = request.session ? request.session->user : std::string();

    // The objects of the request and what the store has of them, looked up at once.
    std::vector<pugi::xml_node> nodes;
    std::vector<std::string> cadids;
    std::set<std::string> seen;
    // Text and comments between the elements are skipped; the element's own name does not matter.
    for (auto node : body.find("cadobjectlist").children()) {
        if (node.type() != pugi::node_element) {
            continue;
        }
        const std::string cadid = node.attribute("cadid").value();
        if (cadid.empty()) {
            return jobFailure(cname, "BAD_REQUEST", "An object of the request has no cadid.",
                              polls);
        }
        if (!seen.insert(cadid).second) {
            return jobFailure(cname, "BAD_REQUEST", "The cadid " + cadid + " is listed twice.",
                              polls);
        }
        nodes.push_back(node);
        cadids.push_back(cadid);
    }
    // The answer is used by position: stored[n] belongs to cadids[n] and nodes[n], which is why
    // nodes and cadids grow together above.
    const auto stored = store_.objectsByCadid(cadids);

    std::vector<PendingObject> objects;
    std::vector<bool> created;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const pugi::xml_node node = nodes[n];
        const std::string& cadid = cadids[n];
        const std::optional<ObjectRecord>& existing = stored[n];
        // The user who holds the lock may go on. Without a session the user is empty, so a lock
        // held by anyone stops the request.
        if (existing && !existing->lockedBy.empty() && existing->lockedBy != user) {
            return jobFailure(cname, "OBJECT_LOCKED",
                              "The object " + existing->name + " is locked by " +
                                  existing->lockedBy + ".",
                              polls);
        }
        PendingObject o;
        o.cadid = cadid;
        // A known object keeps its PHID. A new one gets its PHID here, and commit() compares the
        // client's CVID with it. Since only the store is consulted, sending the metadata of a new
        // object again before the commit produces a fresh PHID.
        o.phid = existing ? existing->phid : upper(Crypto::randomHex(16));
        // The type is taken from bustype, then qv_type. After these the stored type wins for a
        // known object, and the plain "type" attribute is read only for a new one.
        o.type = node.attribute("bustype").value();
        if (o.type.empty()) {
            o.type = node.attribute("qv_type").value();
        }
        if (o.type.empty()) {
            o.type = existing ? existing->type : std::string(node.attribute("type").value());
        }
        o.filename = node.attribute("qvfilename").value();
        if (o.filename.empty()) {
            o.filename = node.attribute("filename").value();
        }
        if (o.filename.empty() && existing) {
            o.filename = existing->filename;
        }
        // A new object without a name is called after its file up to the last dot: "wheel.v2.prt"
        // gives "wheel.v2". Without a dot rfind returns npos and substr keeps the whole file name;
        // without a file name the cadid serves.
        o.name = node.attribute("name").value();
        if (o.name.empty()) {
            o.name = existing ? existing->name
                              : (o.filename.empty() ? cadid
                                                    : o.filename.substr(0, o.filename.rfind('.')));
        }
        o.cadOrigin = node.attribute("cadorigin").value();
        if (o.cadOrigin.empty() && existing) {
            o.cadOrigin = existing->cadOrigin;
        }
        objects.push_back(o);
        created.push_back(!existing);
    }
    // Reached only when all objects were accepted, so a refused request leaves the pending state
    // of the transaction as it was. The store itself is not written before the commit.
    ledger_.setPending(transaction, objects);

    Envelope envelope(cname);
    envelope.setFormat("JSON");
    auto list = envelope.info().append_child("cadobjectlist");
    // The objects are answered twice: as JSON keyed by cadid in the command data, and as XML nodes
    // in the envelope's info, where "new" tells whether the store lacked the object.
    auto nodeInfo = nlohmann::json::array();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto& o = objects[i];
        nodeInfo.push_back({{o.cadid, {{"PHID", o.phid}, {"TYPE", o.type}}}});
        auto node = list.append_child("cadobject");
        node.append_attribute("cadid") = o.cadid.c_str();
        node.append_attribute("phid") = o.phid.c_str();
        node.append_attribute("type") = o.type.c_str();
        node.append_attribute("name") = o.name.c_str();
        node.append_attribute("new") = created[i] ? "true" : "false";
    }
    envelope.setCommandData(nlohmann::json{
        {"response", nlohmann::json::array({{{"CADNODEINFO", std::move(nodeInfo)}}})}}
                                .dump());
    return {cname, envelope.text(), {}, polls};
}

CommandReply CheckinCommands::commit(const CommandRequest& request) {
    const std::string cname = kCheckinCname;
    const std::string transaction = request.param("TransactionUID");
    if (transaction.empty()) {
        return immediateFailure(cname, "BAD_REQUEST", "The parameter TransactionUID is missing.");
    }
    // One commit of a transaction at a time; a transaction committed before gets the answer
    // it got then (a client whose answer was lost asks again) and no new versions.
    std::lock_guard guard(commitLock_);
    // The lock is held to the end of the method, so a repeat that arrives while the first commit
    // runs waits here and then finds its answer. It also makes commits of different transactions
    // queue. Failed commits are not remembered, so the client can correct the request and send it
    // again under the same transaction.
    if (const auto earlier = committed_.find(transaction); earlier != committed_.end()) {
        return {cname, earlier->second, {}, 0};
    }
    const std::string text = trim(request.body);
    // An empty body and the literal null both count as an empty object: a commit without files,
    // which still gives the pending objects new versions.
    const auto body = text.empty() || text == "null" ? nlohmann::json::object()
                                                     : nlohmann::json::parse(text, nullptr, false);
    if (!body.is_object()) {
        return immediateFailure(cname, "BAD_REQUEST", "The commit body is not a JSON object.");
    }
    const int polls = config_.jobPolls();

    // Gather the commit records and the upload entries of every location. A location's
    // array holds arrays of records (objects) and upload entries [text, location, {cadid:md5}],
    // so tickets merged under one location are read as well as single ones.
    // The records point into the body, which is not copied.
    std::map<std::string, const nlohmann::json*> records;
    std::vector<UploadEntry> uploads;
    static const nlohmann::json kNoInput = nlohmann::json::array();
    const nlohmann::json& input = body.contains("input") ? body.at("input") : kNoInput;
    if (!input.is_array()) {
        return immediateFailure(cname, "BAD_REQUEST", "The commit input is not an array.");
    }
    for (const auto& item : input) {
        if (!item.is_object() || !item.contains("KEY_LOCATIONTOOBJINFO")) {
            continue;
        }
        const auto& locations = item.at("KEY_LOCATIONTOOBJINFO");
        if (!locations.is_object()) {
            return immediateFailure(cname, "BAD_REQUEST",
                                    "KEY_LOCATIONTOOBJINFO is not an object.");
        }
        for (const auto& [location, parts] : locations.items()) {
            if (!parts.is_array()) {
                return immediateFailure(cname, "BAD_REQUEST",
                                        "The location " + location + " is not an array.");
            }
            for (const auto& part : parts) {
                if (!part.is_array()) {
                    return immediateFailure(cname, "BAD_REQUEST",
                                            "An entry of location " + location +
                                                " is not an array.");
                }
                // The first element tells the two kinds apart: a string starts an upload entry,
                // anything else is read as a list of records. An empty array falls through to the
                // record loop and adds nothing.
                if (!part.empty() && part[0].is_string()) {
                    // An entry without its own location takes the key it was found under; the
                    // location serves only for failure messages. An absent md5 object stays null
                    // and shows up later as MD5_MISSING, if a record needs it.
                    uploads.push_back(
                        {part[0].get<std::string>(),
                         part.size() > 1 && part[1].is_string() ? part[1].get<std::string>()
                                                                : location,
                         part.size() > 2 && part[2].is_object() ? &part[2] : nullptr});
                    continue;
                }
                for (const auto& record : part) {
                    const std::string cadid = member(record, "CADID");
                    if (cadid.empty()) {
                        return immediateFailure(cname, "BAD_REQUEST",
                                                "A commit record of location " + location +
                                                    " has no CADID.");
                    }
                    records[cadid] = &record;
                }
            }
        }
    }

    const auto pending = ledger_.pending(transaction);
    if (pending.empty()) {
        return jobFailure(cname, "NO_PENDING_CHECKIN",
                          "The transaction " + transaction + " has no object metadata to commit.",
                          polls);
    }
    // The pointers refer to elements of the local list pending, which must not change or go away
    // while this map is in use.
    std::map<std::string, const PendingObject*> pendingByCadid;
    for (const auto& o : pending) {
        pendingByCadid[o.cadid] = &o;
    }

    // The receipts the commit names, the files they brought and the cadid of every file
    // its ticket was asked for.
    std::vector<FcsReceipt> receipts;
    std::map<std::string, std::string> md5ByCadid;
    std::map<std::string, std::string> storedByCadid;
    for (const auto& entry : uploads) {
        const std::string receiptText = receiptOf(entry.uploadText);
        const auto receipt = receiptText.empty() ? std::nullopt : ledger_.receipt(receiptText);
        if (!receipt) {
            return jobFailure(cname, "UPLOAD_MISSING",
                              "No upload with the receipt given for location " + entry.location +
                                  " reached the file server.",
                              polls);
        }
        if (!receipt->transaction.empty() && receipt->transaction != transaction) {
            return jobFailure(cname, "RECEIPT_MISMATCH",
                              "The upload receipt of location " + entry.location +
                                  " belongs to another transaction.",
                              polls);
        }
        // The ticket tells under which stored name a cadid's file was announced. That name takes
        // precedence below over the names in the commit record, which are consulted only when no
        // ticket names the cadid.
        if (const auto ticket = ledger_.ticket(receipt->ticket)) {
            for (const auto& file : ticket->files) {
                storedByCadid[file.cadid] = file.storedName;
            }
        }
        if (entry.md5ByCadid) {
            for (const auto& [cadid, value] : entry.md5ByCadid->items()) {
                if (value.is_string()) {
                    // Trimmed and lowered because the comparison below is exact; it relies on the
                    // digest in the ledger being lower case. A value that is not a string is
                    // passed over, and a cadid given in several entries keeps the last digest.
                    md5ByCadid[cadid] = lower(trim(value.get<std::string>()));
                }
            }
        }
        receipts.push_back(*receipt);
    }

    // The received files by stored name, each with its place among all of them: when several
    // fit a record, the last received one is taken.
    std::unordered_map<std::string, std::pair<std::size_t, const UploadedFile*>> receivedByName;
    {
        // The place counts through all receipts in the order the upload entries were gathered.
        // Receipts with the files [a, b] and [a] number them 0, 1 and 2, and a ends up at place 2,
        // the file of the second receipt. The stored pointers go into receipts, so this map is
        // built only after that vector has stopped growing.
        std::size_t place = 0;
        for (const auto& receipt : receipts) {
            for (const auto& file : receipt.files) {
                receivedByName[file.storedName] = {place++, &file};
            }
        }
    }

    struct Checked {
        UploadedFile file;
    };
    std::map<std::string, Checked> checked;
    // Only objects with a commit record are tied to a file here. A pending object without a record
    // passes unchecked and gets a version without a new file.
    for (const auto& [cadid, recordPointer] : records) {
        const nlohmann::json& record = *recordPointer;
        const auto p = pendingByCadid.find(cadid);
        if (p == pendingByCadid.end()) {
            return jobFailure(cname, "UNKNOWN_OBJECT",
                              "The object " + cadid + " has no metadata in this transaction.",
                              polls);
        }
        const std::string cvid = member(record, "CVID");
        // An empty CVID is accepted; a given one must equal the PHID that metadata() left pending
        // for this cadid.
        if (!cvid.empty() && cvid != p->second->phid) {
            return jobFailure(cname, "PHID_MISMATCH",
                              "The CVID of " + cadid + " is not the PHID the server gave it.",
                              polls);
        }
        std::vector<std::string> candidates;
        if (const auto s = storedByCadid.find(cadid); s != storedByCadid.end()) {
            candidates.push_back(s->second);
        } else {
            candidates.push_back(member(record, "QVFILENAME"));
            candidates.push_back(member(record, "FILENAME"));
        }
        const UploadedFile* found = nullptr;
        std::size_t foundPlace = 0;
        for (const auto& candidate : candidates) {
            const auto r = receivedByName.find(candidate);
            // The !found test is needed because a first match at place 0 is not greater than the
            // initial foundPlace. If QVFILENAME matches place 0 and FILENAME place 2, the file at
            // place 2 is taken.
            if (r != receivedByName.end() && (!found || r->second.first > foundPlace)) {
                foundPlace = r->second.first;
                found = r->second.second;
            }
        }
        const std::string shown = candidates.front().empty() ? cadid : candidates.front();
        if (!found) {
            return jobFailure(cname, "UPLOAD_MISSING",
                              "The file " + shown + " of " + cadid +
                                  " was not uploaded with this check-in.",
                              polls);
        }
        const auto sent = md5ByCadid.find(cadid);
        if (sent == md5ByCadid.end() || sent->second.empty()) {
            return jobFailure(
                cname, "MD5_MISSING",
                "The commit gives no MD5 for the file " + shown + " of " + cadid + ".", polls);
        }
        if (!vault_.exists(found->vaultFile)) {
            return jobFailure(cname, "UPLOAD_MISSING",
                              "The uploaded file " + shown + " is no longer in the vault.", polls);
        }
        // The MD5 of the file received was computed while it streamed into the vault.
        if (found->md5 != sent->second) {
            return jobFailure(cname, "MD5_MISMATCH",
                              "The MD5 of " + shown + " in the commit (" + sent->second +
                                  ") differs from the file received (" + found->md5 + ").",
                              polls);
        }
        checked[cadid] = {*found};
    }

    // Every object of the transaction gets a new version; those with a file take it over as
    // it was received (no rename: the file's name is unique to its upload). What the store
    // has of the objects and their versions is looked up at once.
    std::vector<std::string> pendingCadids;
    std::vector<std::string> pendingPhids;
    for (const auto& o : pending) {
        pendingCadids.push_back(o.cadid);
        pendingPhids.push_back(o.phid);
    }
    // Both lookups are read by position below: stored[i] and latest[i] belong to pending[i].
    const auto stored = store_.objectsByCadid(pendingCadids);
    const auto latest = ledger_.latestVersions(pendingPhids);
    std::vector<ObjectRecord> committed;
    std::vector<ObjectVersion> versions;
    committed.reserve(pending.size());
    versions.reserve(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const PendingObject& o = pending[i];
        const std::optional<ObjectRecord>& existing = stored[i];
        // Starting from the stored record carries size, md5 and vaultFile over when no new file
        // came, so the new version then refers to the same vault file as the record did before.
        ObjectRecord record = existing ? *existing : ObjectRecord{};
        record.phid = o.phid;
        record.cadid = o.cadid;
        record.type = o.type;
        record.name = o.name;
        // Empty metadata fields do not overwrite what the store has; a checked file replaces this
        // name again further down.
        if (!o.filename.empty()) {
            record.filename = o.filename;
        }
        if (record.revision.empty()) {
            record.revision = "A";
        }
        if (!o.cadOrigin.empty()) {
            record.cadOrigin = o.cadOrigin;
        }
        // An object the store knows counts as having version 1 at least, even when the ledger has
        // none for it. A latest version of 0 gives 1 for a new object and 2 for a known one; a
        // latest version of 4 gives 5.
        const int version = std::max(latest[i], existing ? 1 : 0) + 1;
        if (const auto c = checked.find(o.cadid); c != checked.end()) {
            record.filename = c->second.file.storedName;
            record.size = c->second.file.size;
            record.md5 = c->second.file.md5;
            record.vaultFile = c->second.file.vaultFile;
        }
        committed.push_back(record);
        versions.push_back({record.phid, record.cadid, version, record.size, record.md5,
                            record.vaultFile, transaction});
    }
    // The new records and versions are written together with the removal of what they were made
    // from. If the pending objects stayed behind, they could be turned into versions a second time
    // once committed_ no longer holds the answer.
    store_.transaction([&] {
        store_.addObjects(committed);
        ledger_.addVersions(versions);
        ledger_.dropPending(transaction);
        for (const auto& receipt : receipts) {
            ledger_.dropReceipt(receipt.text);
        }
    });

    const bool doJobs = config_.commitDoJobs();
    const std::string answerHash = config_.commitHashcode();
    const std::string jobResults = nlohmann::json{
        {"response", nlohmann::json::array(
                         {{{"KEY_JOBRESULTS",
                            nlohmann::json::array({{
                                {"KEY_ISJOBCREATED", doJobs ? "TRUE" : "FALSE"},
                            }})}}})}}.dump();
    Envelope envelope(cname);
    auto info = envelope.info();
    // The job results always go into the command data; the info section repeats them as CDATA only
    // when jobs are reported as created.
    if (doJobs) {
        info.append_child(pugi::node_cdata).set_value(jobResults.c_str());
    }
    auto list = info.append_child("cadobjectlist");
    // committed and versions were filled in the same pass, so position i in both is the same
    // object.
    for (std::size_t i = 0; i < committed.size(); ++i) {
        const auto& r = committed[i];
        auto node = list.append_child("cadobject");
        node.append_attribute("cadid") = r.cadid.c_str();
        node.append_attribute("phid") = r.phid.c_str();
        node.append_attribute("type") = r.type.c_str();
        node.append_attribute("name") = r.name.c_str();
        node.append_attribute("filename") = r.filename.c_str();
        node.append_attribute("version") = versions[i].version;
        node.append_attribute("authfilesize") = std::to_string(r.size).c_str();
        // A configured hashcode replaces the MD5 in this answer for every object; the store and
        // the versions keep the real digest written above.
        node.append_attribute("hashcode") = answerHash.empty() ? r.md5.c_str() : answerHash.c_str();
    }
    envelope.setCommandData(jobResults);
    // Remembered only after the store transaction has ended and while commitLock_ is still held,
    // so a repeated commit gets exactly this text, but with 0 polls. The answers are kept in
    // memory for as long as this object lives.
    committed_[transaction] = envelope.text();
    return {cname, committed_[transaction], {}, polls};
}
