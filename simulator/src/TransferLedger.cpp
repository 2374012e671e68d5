/*
 * Records the course of a file transfer in tables of its own inside the store's database: tickets
 * with the files they admit, receipts with the files received, objects pending per transaction,
 * and object versions. Access to the database goes through Store::withDatabase() and so under the
 * store's lock. Methods that write a parent row with its files, or replace a list, add
 * Store::transaction() around it, which works because the store's mutex is recursive. SQLite does
 * not nest BEGIN, so those methods, and latestVersions(), are called outside a transaction; the
 * others may run inside one.
 */
#include "TransferLedger.h"

#include "Store.h"

namespace {

// A ticket's own row, with no files yet.
std::optional<FcsTicket> ticketRow(Database& db, const std::string& text) {
    // Finds the ticket by its exact text.
    auto st =
        db.prepare("SELECT transaction_uid, location, expires FROM fcs_tickets WHERE ticket = ?");
    st.bind(1, text);
    if (!st.step()) {
        return std::nullopt;
    }
    FcsTicket out;
    out.text = text;
    out.transaction = st.text(0);
    out.location = st.text(1);
    // The expiry is handed on and not checked, so an expired ticket is returned like a valid one
    // and the caller compares the time.
    out.expiresMs = st.integer(2);
    return out;
}

// The rows of a query over fcs_ticket_files (cadid, storedname, localpath, format, count).
void appendFiles(Statement& files, FcsTicket& out) {
    while (files.step()) {
        // TicketFile is filled by position, so the columns of the query must come in the order of
        // its members.
        out.files.push_back({files.text(0), files.text(1), files.text(2), files.text(3),
                             static_cast<int>(files.integer(4))});
    }
}

} // namespace

// Creates the tables when they are absent; rows from an earlier run of the same database stay. The
// index on ticket and storedname serves ticketForFile(), which looks up one file of a ticket that
// may have very many.
TransferLedger::TransferLedger(Store& store) : store_(store) {
    store_.withDatabase([](Database& db) {
        db.exec(R"sql(
CREATE TABLE IF NOT EXISTS fcs_tickets (
  ticket TEXT PRIMARY KEY, transaction_uid TEXT NOT NULL, location TEXT NOT NULL,
  expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS fcs_ticket_files (
  ticket TEXT NOT NULL, position INTEGER NOT NULL, cadid TEXT NOT NULL,
  storedname TEXT NOT NULL, localpath TEXT NOT NULL, format TEXT NOT NULL,
  count INTEGER NOT NULL, PRIMARY KEY (ticket, position));
CREATE INDEX IF NOT EXISTS fcs_ticket_files_by_name ON fcs_ticket_files (ticket, storedname);
CREATE TABLE IF NOT EXISTS fcs_receipts (
  receipt TEXT PRIMARY KEY, ticket TEXT NOT NULL, transaction_uid TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS fcs_received_files (
  receipt TEXT NOT NULL, storedname TEXT NOT NULL, vaultfile TEXT NOT NULL,
  size INTEGER NOT NULL, md5 TEXT NOT NULL, PRIMARY KEY (receipt, storedname));
CREATE TABLE IF NOT EXISTS pending_objects (
  transaction_uid TEXT NOT NULL, position INTEGER NOT NULL, cadid TEXT NOT NULL,
  phid TEXT NOT NULL, type TEXT NOT NULL, name TEXT NOT NULL, filename TEXT NOT NULL,
  cadorigin TEXT NOT NULL, PRIMARY KEY (transaction_uid, cadid));
CREATE TABLE IF NOT EXISTS object_versions (
  phid TEXT NOT NULL, cadid TEXT NOT NULL, version INTEGER NOT NULL, size INTEGER NOT NULL,
  md5 TEXT NOT NULL, vaultfile TEXT NOT NULL, transaction_uid TEXT NOT NULL,
  PRIMARY KEY (phid, version));
)sql");
        return 0;
    });
}

// Stores the ticket and its files together or not at all. A ticket text is meant to be added once:
// the file rows use a plain INSERT, so adding files at a position the ticket already has throws,
// and the rollback keeps the first ticket whole.
void TransferLedger::addTicket(const FcsTicket& ticket) {
    store_.transaction([&] {
        store_.withDatabase([&](Database& db) {
            db.prepare("INSERT OR REPLACE INTO fcs_tickets VALUES (?, ?, ?, ?)")
                .bind(1, ticket.text)
                .bind(2, ticket.transaction)
                .bind(3, ticket.location)
                .bind(4, ticket.expiresMs)
                .run();
            auto insert = db.prepare("INSERT INTO fcs_ticket_files VALUES (?, ?, ?, ?, ?, ?, ?)");
            // Keeps the order of the request, by which ticket() returns the files.
            std::int64_t position = 0;
            for (const auto& file : ticket.files) {
                insert.reset();
                insert.bind(1, ticket.text)
                    .bind(2, position++)
                    .bind(3, file.cadid)
                    .bind(4, file.storedName)
                    .bind(5, file.localPath)
                    .bind(6, file.format)
                    .bind(7, static_cast<std::int64_t>(file.count))
                    .run();
            }
            return 0;
        });
    });
}

// Loads the ticket with all its files, in the order they were added. For one file of a large
// ticket, ticketForFile() reads far less.
std::optional<FcsTicket> TransferLedger::ticket(const std::string& text) {
    return store_.withDatabase([&](Database& db) -> std::optional<FcsTicket> {
        auto found = ticketRow(db, text);
        if (!found) {
            return std::nullopt;
        }
        // Refers to the ticket inside the optional, so the files appended below are part of what
        // is returned.
        FcsTicket& out = *found;
        auto files = db.prepare("SELECT cadid, storedname, localpath, format, count FROM "
                                "fcs_ticket_files WHERE ticket = ? ORDER BY position");
        files.bind(1, text);
        appendFiles(files, out);
        return found;
    });
}

// Returns the ticket with at most the one file asked for. A name the ticket does not have gives
// the ticket with no files, which differs from an unknown ticket, where the result is empty. An
// empty name means the ticket's sole file: when there is just one, its stored name is written back
// to the caller's `name`.
std::optional<FcsTicket> TransferLedger::ticketForFile(const std::string& text, std::string& name) {
    return store_.withDatabase([&](Database& db) -> std::optional<FcsTicket> {
        auto found = ticketRow(db, text);
        if (!found) {
            return std::nullopt;
        }
        FcsTicket& out = *found;
        // Without a name two rows are enough to tell a sole file from several, so a ticket of
        // 100,000 files costs no more than one of two.
        const std::string query =
            name.empty() ? "SELECT cadid, storedname, localpath, format, count FROM "
                           "fcs_ticket_files WHERE ticket = ? ORDER BY position LIMIT 2"
                         : "SELECT cadid, storedname, localpath, format, count FROM "
                           "fcs_ticket_files WHERE ticket = ? AND storedname = ? LIMIT 1";
        auto files = db.prepare(query);
        files.bind(1, text);
        // Only the query for a given name has a second parameter.
        if (!name.empty()) {
            files.bind(2, name);
        }
        appendFiles(files, out);
        // With one row the name is settled. With two it would be a guess, so the files are dropped
        // and `name` stays empty, which tells the caller that the request was ambiguous.
        if (name.empty() && out.files.size() == 1) {
            name = out.files.front().storedName;
        } else if (name.empty()) {
            out.files.clear();
        }
        return found;
    });
}

// Stores the receipt with its files in one transaction, so a receipt is not found with part of its
// files. When a stored name occurs twice in the list, the later entry replaces the earlier one.
void TransferLedger::addReceipt(const FcsReceipt& receipt) {
    store_.transaction([&] {
        store_.withDatabase([&](Database& db) {
            db.prepare("INSERT OR REPLACE INTO fcs_receipts VALUES (?, ?, ?)")
                .bind(1, receipt.text)
                .bind(2, receipt.ticket)
                .bind(3, receipt.transaction)
                .run();
            auto insert =
                db.prepare("INSERT OR REPLACE INTO fcs_received_files VALUES (?, ?, ?, ?, ?)");
            for (const auto& file : receipt.files) {
                // The statement is used again for each file and has to be reset before new values
                // can be bound.
                insert.reset();
                insert.bind(1, receipt.text)
                    .bind(2, file.storedName)
                    .bind(3, file.vaultFile)
                    .bind(4, file.size)
                    .bind(5, file.md5)
                    .run();
            }
            return 0;
        });
    });
}

// The files come back sorted by stored name, not in the order of the list given to addReceipt(),
// as the table keeps no position.
std::optional<FcsReceipt> TransferLedger::receipt(const std::string& text) {
    return store_.withDatabase([&](Database& db) -> std::optional<FcsReceipt> {
        auto st = db.prepare("SELECT ticket, transaction_uid FROM fcs_receipts WHERE receipt = ?");
        st.bind(1, text);
        if (!st.step()) {
            return std::nullopt;
        }
        FcsReceipt out;
        out.text = text;
        out.ticket = st.text(0);
        out.transaction = st.text(1);
        auto files = db.prepare("SELECT storedname, vaultfile, size, md5 FROM "
                                "fcs_received_files WHERE receipt = ? ORDER BY storedname");
        files.bind(1, text);
        while (files.step()) {
            out.files.push_back({files.text(0), files.text(1), files.integer(2), files.text(3)});
        }
        return out;
    });
}

// Removes the receipt and its file rows; the ticket it was issued for stays. An unknown receipt is
// no error. The two deletes have no transaction of their own, so the caller can make them part of
// a larger one.
void TransferLedger::dropReceipt(const std::string& text) {
    store_.withDatabase([&](Database& db) {
        db.prepare("DELETE FROM fcs_receipts WHERE receipt = ?").bind(1, text).run();
        db.prepare("DELETE FROM fcs_received_files WHERE receipt = ?").bind(1, text).run();
        return 0;
    });
}

// Replaces the whole list of the transaction; an empty list just removes the old one.
void TransferLedger::setPending(const std::string& transaction,
                                const std::vector<PendingObject>& objects) {
    store_.transaction([&] {
        store_.withDatabase([&](Database& db) {
            db.prepare("DELETE FROM pending_objects WHERE transaction_uid = ?")
                .bind(1, transaction)
                .run();
            // The key is transaction and cadid, so a repeated object keeps its last entry and that
            // entry's position. For A, B, A the positions 0, 1, 2 are used, the row at 0 is
            // replaced, and pending() returns B and then A.
            auto insert = db.prepare(
                "INSERT OR REPLACE INTO pending_objects VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            std::int64_t position = 0;
            for (const auto& o : objects) {
                insert.reset();
                insert.bind(1, transaction)
                    .bind(2, position++)
                    .bind(3, o.cadid)
                    .bind(4, o.phid)
                    .bind(5, o.type)
                    .bind(6, o.name)
                    .bind(7, o.filename)
                    .bind(8, o.cadOrigin)
                    .run();
            }
            return 0;
        });
    });
}

// Gives the objects in the order of their positions, and an empty list for a transaction that has
// none.
std::vector<PendingObject> TransferLedger::pending(const std::string& transaction) {
    return store_.withDatabase([&](Database& db) {
        auto st = db.prepare("SELECT cadid, phid, type, name, filename, cadorigin FROM "
                             "pending_objects WHERE transaction_uid = ? ORDER BY position");
        st.bind(1, transaction);
        std::vector<PendingObject> out;
        while (st.step()) {
            out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)});
        }
        return out;
    });
}

// Forgets the pending objects of one transaction; when there are none, nothing happens.
void TransferLedger::dropPending(const std::string& transaction) {
    store_.withDatabase([&](Database& db) {
        db.prepare("DELETE FROM pending_objects WHERE transaction_uid = ?")
            .bind(1, transaction)
            .run();
        return 0;
    });
}

// Returns 0 for an object without versions: MAX over no rows is NULL, which COALESCE turns into 0.
int TransferLedger::latestVersion(const std::string& phid) {
    return store_.withDatabase([&](Database& db) {
        auto st =
            db.prepare("SELECT COALESCE(MAX(version), 0) FROM object_versions WHERE phid = ?");
        st.bind(1, phid);
        return st.step() ? static_cast<int>(st.integer(0)) : 0;
    });
}

// Gives one number per phid, in the order of the keys, also for repeated ones. If the first object
// has versions 1 and 2 and the second has none, the result is 2, 0.
std::vector<int> TransferLedger::latestVersions(const std::vector<std::string>& phids) {
    std::vector<int> out;
    out.reserve(phids.size());
    // All in one read transaction: the database is locked for reading once, not per object.
    store_.transaction([&] {
        store_.withDatabase([&](Database& db) {
            auto st =
                db.prepare("SELECT COALESCE(MAX(version), 0) FROM object_versions WHERE phid = ?");
            for (const auto& phid : phids) {
                // The previous query still stands on its row, and SQLite refuses new values for a
                // statement that has not been reset.
                st.reset();
                st.bind(1, phid);
                out.push_back(st.step() ? static_cast<int>(st.integer(0)) : 0);
            }
            // Ends the last query, which also still stands on its row, before the transaction
            // commits.
            st.reset();
            return 0;
        });
    });
    return out;
}

void TransferLedger::addVersion(const ObjectVersion& version) {
    addVersions({version});
}

// A version that exists for the same phid and number is replaced. No transaction is begun here, so
// the caller can commit the versions together with its other writes; without one, each row is
// committed by itself.
void TransferLedger::addVersions(const std::vector<ObjectVersion>& versions) {
    store_.withDatabase([&](Database& db) {
        auto insert =
            db.prepare("INSERT OR REPLACE INTO object_versions VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (const auto& v : versions) {
            insert.reset();
            insert.bind(1, v.phid)
                .bind(2, v.cadid)
                .bind(3, static_cast<std::int64_t>(v.version))
                .bind(4, v.size)
                .bind(5, v.md5)
                .bind(6, v.vaultFile)
                .bind(7, v.transaction)
                .run();
        }
        return 0;
    });
}

// Lists the versions of all objects, those of one cadid together and with rising numbers.
std::vector<ObjectVersion> TransferLedger::versions() {
    return store_.withDatabase([](Database& db) {
        auto st = db.prepare("SELECT phid, cadid, version, size, md5, vaultfile, transaction_uid "
                             "FROM object_versions ORDER BY cadid, version");
        std::vector<ObjectVersion> out;
        while (st.step()) {
            out.push_back({st.text(0), st.text(1), static_cast<int>(st.integer(2)), st.integer(3),
                           st.text(4), st.text(5), st.text(6)});
        }
        return out;
    });
}

// Empties the six tables of the ledger. The store's own objects, links and users are not touched;
// Store::clearObjects() and Store::clearUsers() do that.
void TransferLedger::clear() {
    store_.withDatabase([](Database& db) {
        db.exec("DELETE FROM fcs_tickets; DELETE FROM fcs_ticket_files; DELETE FROM fcs_receipts;"
                " DELETE FROM fcs_received_files; DELETE FROM pending_objects;"
                " DELETE FROM object_versions;");
        return 0;
    });
}

// Writes the ledger into `state` under the keys ticket_files, uploads, pending and versions,
// replacing what these keys held and leaving others alone. `nowMs` must be on the same clock as
// the tickets' expiry.
void TransferLedger::addTo(nlohmann::json& state, std::int64_t nowMs) {
    store_.withDatabase([&](Database& db) {
        auto tickets = nlohmann::json::array();
        // The join gives one entry per file, so a ticket with three files appears three times with
        // the same transaction and a ticket without files does not appear. Ordering by rowid
        // follows the order in which the tickets were inserted.
        auto st = db.prepare("SELECT t.transaction_uid, t.location, t.expires, f.cadid, "
                             "f.storedname, f.localpath, f.count FROM fcs_tickets t JOIN "
                             "fcs_ticket_files f ON f.ticket = t.ticket ORDER BY t.rowid, "
                             "f.position");
        while (st.step()) {
            // A ticket counts as expired from the very millisecond of its expiry: expires 5000
            // with nowMs 5000 gives true, with 4999 false.
            tickets.push_back({{"transaction", st.text(0)},
                               {"location", st.text(1)},
                               {"expired", st.integer(2) <= nowMs},
                               {"cadid", st.text(3)},
                               {"storedname", st.text(4)},
                               {"localpath", st.text(5)},
                               {"count", st.integer(6)}});
        }
        state["ticket_files"] = tickets;
        auto uploads = nlohmann::json::array();
        // Works like the tickets above: one entry per received file, and none for a receipt
        // without files.
        auto up = db.prepare("SELECT r.transaction_uid, f.storedname, f.vaultfile, f.size, f.md5 "
                             "FROM fcs_receipts r JOIN fcs_received_files f ON f.receipt = "
                             "r.receipt ORDER BY r.rowid, f.storedname");
        while (up.step()) {
            uploads.push_back({{"transaction", up.text(0)},
                               {"storedname", up.text(1)},
                               {"vaultfile", up.text(2)},
                               {"size", up.integer(3)},
                               {"md5", up.text(4)}});
        }
        state["uploads"] = uploads;
        auto pending = nlohmann::json::array();
        // Positions restart at 0 in each transaction, so the transaction has to come first in the
        // order.
        auto pe = db.prepare("SELECT transaction_uid, cadid, phid, type FROM pending_objects "
                             "ORDER BY transaction_uid, position");
        while (pe.step()) {
            pending.push_back({{"transaction", pe.text(0)},
                               {"cadid", pe.text(1)},
                               {"phid", pe.text(2)},
                               {"type", pe.text(3)}});
        }
        state["pending"] = pending;
        return 0;
    });
    auto versions = nlohmann::json::array();
    // The local array hides the method of the same name, hence this->. The call takes the store's
    // lock anew, so the versions are read after the other three parts and not under the same lock.
    for (const auto& v : this->versions()) {
        versions.push_back({{"phid", v.phid},
                            {"cadid", v.cadid},
                            {"version", v.version},
                            {"size", v.size},
                            {"md5", v.md5},
                            {"vaultfile", v.vaultFile},
                            {"transaction", v.transaction}});
    }
    state["versions"] = versions;
}
