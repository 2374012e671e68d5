/*
 * Keeps users, objects, links, type labels and dialog fields in SQLite and answers key lookups of
 * objects and children from maps in memory. Opening the store creates the tables, fills in the
 * reference rows and then copies objects and links into the maps. Writes go to the table first and
 * then to the maps while mutex_ is held, so a write that throws leaves the maps as they were.
 * objects() and links() read the tables, for their order. The mutex is recursive because a
 * transaction holds it while its work calls back into these methods.
 */
#include "Store.h"

#include "PasswordHasher.h"

namespace {

// The order is a contract: addObjectLocked() binds these columns as parameters 1 to 11 and
// readObject() reads them as columns 0 to 10. A new column has to be added in all three places and
// to the table.
const char* const kObjectColumns =
    "phid, cadid, type, name, filename, revision, size, md5, lockedby, vaultfile, cadorigin";

} // namespace

Store::Store(const std::filesystem::path& file) : db_(file) {
    db_.exec("PRAGMA journal_mode=WAL");
    // No fsync, not even at a checkpoint: a test server need not outlive a crash of the
    // machine, and on ext4 a sync waits for the file data other uploads have in the page
    // cache, seconds during a check-in of gigabytes.
    db_.exec("PRAGMA synchronous=OFF");
    // A check-in of 100,000 files touches far more pages than the default cache of 2 MiB.
    db_.exec("PRAGMA cache_size=-65536");
    // The tables must exist before the next two steps insert into them and select from them.
    createSchema();
    loadReferenceData();
    loadMirror();
}

// Rebuilds the three maps from the tables. Besides the constructor, a rolled-back transaction
// calls this while it already holds the mutex, because the maps may then show writes the database
// has undone.
void Store::loadMirror() {
    std::lock_guard lock(mutex_);
    objectOfPhid_.clear();
    objectOfCadid_.clear();
    childrenOf_.clear();
    auto objects = db_.prepare(std::string("SELECT ") + kObjectColumns + " FROM objects");
    while (objects.step()) {
        mirrorObject(readObject(objects));
    }
    auto links = db_.prepare("SELECT parent, child, quantity FROM structure");
    while (links.step()) {
        childrenOf_[links.text(0)][links.text(1)] = static_cast<int>(links.integer(2));
    }
}

// The caller holds mutex_. Both keys are unique, so one write can displace two records: with P1/A
// and P2/B stored, writing P1/B removes P1 and A in the first step and P2 and B in the second, and
// leaves the single record P1/B, as in the table.
void Store::mirrorObject(const ObjectRecord& object) {
    // As INSERT OR REPLACE does: the rows that have the phid or the cadid go first.
    if (const auto old = objectOfPhid_.find(object.phid); old != objectOfPhid_.end()) {
        // The other map's entry goes first: its key is read through this iterator, which is no
        // longer valid after the erase on the next line.
        objectOfCadid_.erase(old->second->cadid);
        objectOfPhid_.erase(old);
    }
    if (const auto old = objectOfCadid_.find(object.cadid); old != objectOfCadid_.end()) {
        objectOfPhid_.erase(old->second->phid);
        objectOfCadid_.erase(old);
    }
    // Both maps point to one record, so a lookup by either key gives the same object.
    const auto shared = std::make_shared<const ObjectRecord>(object);
    objectOfPhid_.emplace(object.phid, shared);
    objectOfCadid_.emplace(object.cadid, shared);
}

// Does not lock; the caller holds mutex_. The result is null for an unknown phid.
Store::SharedObject Store::mirroredByPhid(const std::string& phid) const {
    const auto object = objectOfPhid_.find(phid);
    return object == objectOfPhid_.end() ? nullptr : object->second;
}

Store::SharedObject Store::mirroredByCadid(const std::string& cadid) const {
    const auto object = objectOfCadid_.find(cadid);
    return object == objectOfCadid_.end() ? nullptr : object->second;
}

// Tables that exist already are left as they are, with their rows. The keys carry meaning for the
// writes: PRIMARY KEY on phid and UNIQUE on cadid are what mirrorObject() imitates, and the pair
// of parent and child allows one row per link.
void Store::createSchema() {
    db_.exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
  name TEXT PRIMARY KEY, salt TEXT NOT NULL, hash TEXT NOT NULL, language TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS user_contexts (
  user TEXT NOT NULL, position INTEGER NOT NULL, context TEXT NOT NULL,
  PRIMARY KEY (user, context));
CREATE TABLE IF NOT EXISTS objects (
  phid TEXT PRIMARY KEY, cadid TEXT UNIQUE NOT NULL, type TEXT NOT NULL, name TEXT NOT NULL,
  filename TEXT NOT NULL, revision TEXT NOT NULL, size INTEGER NOT NULL, md5 TEXT NOT NULL,
  lockedby TEXT NOT NULL, vaultfile TEXT NOT NULL, cadorigin TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS structure (
  parent TEXT NOT NULL, child TEXT NOT NULL, quantity INTEGER NOT NULL,
  PRIMARY KEY (parent, child));
CREATE TABLE IF NOT EXISTS type_labels (
  type TEXT NOT NULL, language TEXT NOT NULL, label TEXT NOT NULL,
  PRIMARY KEY (type, language));
CREATE TABLE IF NOT EXISTS ui_fields (
  ui TEXT NOT NULL, position INTEGER NOT NULL, field TEXT NOT NULL, label TEXT NOT NULL,
  kind TEXT NOT NULL, defaultvalue TEXT NOT NULL, PRIMARY KEY (ui, field));
)sql");
}

// Runs each time a store is opened. INSERT OR IGNORE skips a row whose key is already there, so a
// label or default changed in these lists reaches a new database but not one that already holds
// the row.
void Store::loadReferenceData() {
    struct Label {
        const char* type;
        const char* language;
        const char* label;
    };
    // The languages named here also decide what languages() returns, and the English row is the
    // one typeLabels() falls back on.
    static const Label labels[] = {
        {"Assembly", "en", "Assembly"},
        {"Assembly", "de", "Baugruppe"},
        {"Assembly", "fr", "Assemblage"},
        {"Assembly", "ja", "アセンブリ"},
        {"Part", "en", "Part"},
        {"Part", "de", "Teil"},
        {"Part", "fr", "Pièce"},
        {"Part", "ja", "部品"},
        {"Drawing", "en", "Drawing"},
        {"Drawing", "de", "Zeichnung"},
        {"Drawing", "fr", "Dessin"},
        {"Drawing", "ja", "図面"},
        {"Drawing Format", "en", "Drawing Format"},
        {"Drawing Format", "de", "Zeichnungsrahmen"},
        {"Drawing Format", "fr", "Format de dessin"},
        {"Drawing Format", "ja", "図枠"},
        {"Visu", "en", "Visualization"},
        {"Visu", "de", "Visualisierung"},
        {"Visu", "fr", "Visualisation"},
        {"Visu", "ja", "ビジュアライゼーション"},
    };
    struct Field {
        const char* ui;
        const char* field;
        const char* label;
        const char* kind;
        const char* defaultValue;
    };
    static const Field fields[] = {
        {"checkin", "comment", "Comment", "text", ""},
        {"checkin", "policy", "Policy", "choice", "Design Policy"},
        {"checkin", "revision", "Revision", "text", "A"},
        {"checkin", "keeplock", "Keep locked", "boolean", "false"},
        {"checkout", "mode", "Mode", "choice", "download"},
        {"checkout", "workingdirectory", "Working folder", "folder", ""},
        {"checkout", "overwrite", "Overwrite changed files", "boolean", "false"},
        {"search", "name", "Name", "text", "*"},
        {"search", "type", "Type", "choice", "Part"},
        {"search", "limit", "Maximum results", "number", "1000"},
    };
    std::lock_guard lock(mutex_);
    // One transaction for the whole set, so the rows are committed once and not one by one.
    db_.exec("BEGIN");
    for (const auto& l : labels) {
        db_.prepare("INSERT OR IGNORE INTO type_labels VALUES (?, ?, ?)")
            .bind(1, l.type)
            .bind(2, l.language)
            .bind(3, l.label)
            .run();
    }
    // Runs on across the dialogs and does not restart: checkin gets 0 to 3, checkout 4 to 6 and
    // search 7 to 9. uiFields() filters by dialog, so the relative order is what counts.
    std::int64_t position = 0;
    for (const auto& f : fields) {
        db_.prepare("INSERT OR IGNORE INTO ui_fields VALUES (?, ?, ?, ?, ?, ?)")
            .bind(1, f.ui)
            .bind(2, position++)
            .bind(3, f.field)
            .bind(4, f.label)
            .bind(5, f.kind)
            .bind(6, f.defaultValue)
            .run();
    }
    db_.exec("COMMIT");
}

// Creates the user or replaces the one of that name, contexts included. A context may appear once
// in the list: the key (user, context) makes a second insert of it throw.
void Store::addUser(const std::string& name, const std::string& password,
                    const std::string& language, const std::vector<std::string>& contexts) {
    // Hashing needs no database, so it is done before the lock is taken and other callers do not
    // wait for it.
    const auto hashed = PasswordHasher::hash(password);
    std::lock_guard lock(mutex_);
    db_.prepare("INSERT OR REPLACE INTO users VALUES (?, ?, ?, ?)")
        .bind(1, name)
        .bind(2, hashed.salt)
        .bind(3, hashed.hash)
        .bind(4, language)
        .run();
    // Replacing the row in users does not touch this table, so the contexts of an earlier user of
    // the same name are removed here.
    db_.prepare("DELETE FROM user_contexts WHERE user = ?").bind(1, name).run();
    std::int64_t position = 0;
    for (const auto& context : contexts) {
        db_.prepare("INSERT INTO user_contexts VALUES (?, ?, ?)")
            .bind(1, name)
            .bind(2, position++)
            .bind(3, context)
            .run();
    }
}

// An unknown user gives false, just as a wrong password does. The salt and hash are read from the
// current row, so verify() is called while the statement still stands on it.
bool Store::checkPassword(const std::string& name, const std::string& password) {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare("SELECT salt, hash FROM users WHERE name = ?");
    st.bind(1, name);
    if (!st.step()) {
        return false;
    }
    return PasswordHasher::verify(password, st.text(0), st.text(1));
}

bool Store::userExists(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare("SELECT 1 FROM users WHERE name = ?");
    st.bind(1, name);
    return st.step();
}

// The contexts come back in the order addUser() was given them; an unknown user has none.
std::vector<std::string> Store::userContexts(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare("SELECT context FROM user_contexts WHERE user = ? ORDER BY position");
    st.bind(1, name);
    std::vector<std::string> out;
    while (st.step()) {
        out.push_back(st.text(0));
    }
    return out;
}

// An unknown user gets English and no error.
std::string Store::userLanguage(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare("SELECT language FROM users WHERE name = ?");
    st.bind(1, name);
    return st.step() ? st.text(0) : std::string("en");
}

// For an unknown name the update matches no row and nothing happens.
void Store::setUserLanguage(const std::string& name, const std::string& language) {
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE users SET language = ? WHERE name = ?")
        .bind(1, language)
        .bind(2, name)
        .run();
}

void Store::clearUsers() {
    std::lock_guard lock(mutex_);
    db_.exec("DELETE FROM users; DELETE FROM user_contexts;");
}

// The lock is declared before the statement, so the statement is destroyed first. That matters for
// a kept one, whose destructor resets it and clears its in-use mark: both happen while the mutex
// is still held.
void Store::addObject(const ObjectRecord& object) {
    std::lock_guard lock(mutex_);
    auto insert = prepareAddObject();
    addObjectLocked(insert, object);
}

// Prepares the insert once and runs it again for each object. No transaction is begun here:
// without one of the caller's, SQLite commits each insert by itself, so a large batch belongs
// inside transaction().
void Store::addObjects(const std::vector<ObjectRecord>& objects) {
    std::lock_guard lock(mutex_);
    auto insert = prepareAddObject();
    for (const auto& object : objects) {
        addObjectLocked(insert, object);
    }
}

Statement Store::prepareAddObject() {
    return db_.prepare(std::string("INSERT OR REPLACE INTO objects (") + kObjectColumns +
                       ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

// The caller holds mutex_ and passes the statement from prepareAddObject(). An object whose phid
// or cadid is already stored replaces the rows that have them.
void Store::addObjectLocked(Statement& insert, const ObjectRecord& o) {
    // The statement may still be finished from the previous object; SQLite accepts new values only
    // after a reset.
    insert.reset();
    insert.bind(1, o.phid)
        .bind(2, o.cadid)
        .bind(3, o.type)
        .bind(4, o.name)
        .bind(5, o.filename)
        .bind(6, o.revision)
        .bind(7, o.size)
        .bind(8, o.md5)
        .bind(9, o.lockedBy)
        .bind(10, o.vaultFile)
        .bind(11, o.cadOrigin)
        .run();
    // Comes after the insert, so an insert that throws leaves the maps unchanged.
    mirrorObject(o);
}

// A link that exists gets the new quantity, not the sum: adding the same pair with 2 and then with
// 3 leaves 3. Neither phid has to belong to a stored object.
void Store::addLink(const Link& link) {
    std::lock_guard lock(mutex_);
    db_.prepare("INSERT OR REPLACE INTO structure VALUES (?, ?, ?)")
        .bind(1, link.parentPhid)
        .bind(2, link.childPhid)
        .bind(3, static_cast<std::int64_t>(link.quantity))
        .run();
    childrenOf_[link.parentPhid][link.childPhid] = link.quantity;
}

// The map decides whether the object exists, so an unknown phid costs no statement.
bool Store::setLockedBy(const std::string& phid, const std::string& user) {
    std::lock_guard lock(mutex_);
    const auto object = objectOfPhid_.find(phid);
    if (object == objectOfPhid_.end()) {
        return false;
    }
    db_.prepare("UPDATE objects SET lockedby = ? WHERE phid = ?").bind(1, user).bind(2, phid).run();
    // The stored record is const and callers of sharedByPhid() may be reading it without the lock.
    // So a changed copy takes its place, and those who hold the old record keep seeing the old
    // lock holder.
    ObjectRecord changed = *object->second;
    changed.lockedBy = user;
    object->second = std::make_shared<const ObjectRecord>(std::move(changed));
    // The second map needs the new record too, or a lookup by cadid would still report the former
    // lock holder.
    objectOfCadid_[object->second->cadid] = object->second;
    return true;
}

// The row must come from a query that selects kObjectColumns, as the positions follow that list.
ObjectRecord Store::readObject(const Statement& row) {
    ObjectRecord o;
    o.phid = row.text(0);
    o.cadid = row.text(1);
    o.type = row.text(2);
    o.name = row.text(3);
    o.filename = row.text(4);
    o.revision = row.text(5);
    o.size = row.integer(6);
    o.md5 = row.text(7);
    o.lockedBy = row.text(8);
    o.vaultFile = row.text(9);
    o.cadOrigin = row.text(10);
    return o;
}

// Reads the table and not the maps, which have no order, to return the objects sorted by name.
std::vector<ObjectRecord> Store::objects() {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare(std::string("SELECT ") + kObjectColumns + " FROM objects ORDER BY name");
    std::vector<ObjectRecord> out;
    while (st.step()) {
        out.push_back(readObject(st));
    }
    return out;
}

// Returns a copy, which the caller may change without affecting the store.
std::optional<ObjectRecord> Store::objectByPhid(const std::string& phid) {
    std::lock_guard lock(mutex_);
    const SharedObject object = mirroredByPhid(phid);
    return object ? std::optional<ObjectRecord>(*object) : std::nullopt;
}

std::optional<ObjectRecord> Store::objectByCadid(const std::string& cadid) {
    std::lock_guard lock(mutex_);
    const SharedObject object = mirroredByCadid(cadid);
    return object ? std::optional<ObjectRecord>(*object) : std::nullopt;
}

// The result starts with one empty entry per key, and those that are found are filled in.
// sharedByPhid() locks only for the lookup; copying the records happens after that, which works
// because a shared record does not change.
std::vector<std::optional<ObjectRecord>>
Store::objectsByPhid(const std::vector<std::string>& phids) {
    std::vector<std::optional<ObjectRecord>> out(phids.size());
    std::size_t i = 0;
    for (const SharedObject& object : sharedByPhid(phids)) {
        if (object) {
            out[i] = *object;
        }
        ++i;
    }
    return out;
}

// Works as objectsByPhid() does, with the index kept in step so that entry i belongs to key i.
std::vector<std::optional<ObjectRecord>>
Store::objectsByCadid(const std::vector<std::string>& cadids) {
    std::vector<std::optional<ObjectRecord>> out(cadids.size());
    std::size_t i = 0;
    for (const SharedObject& object : sharedByCadid(cadids)) {
        if (object) {
            out[i] = *object;
        }
        ++i;
    }
    return out;
}

// Keys are looked up one by one under a single lock, so the answer is one consistent state. For
// P1, P9, P1 with P9 unknown the result is the record, null and the same record again.
std::vector<Store::SharedObject> Store::sharedByPhid(const std::vector<std::string>& phids) {
    std::lock_guard lock(mutex_);
    std::vector<SharedObject> out;
    out.reserve(phids.size());
    for (const std::string& phid : phids) {
        out.push_back(mirroredByPhid(phid));
    }
    return out;
}

std::vector<Store::SharedObject> Store::sharedByCadid(const std::vector<std::string>& cadids) {
    std::lock_guard lock(mutex_);
    std::vector<SharedObject> out;
    out.reserve(cadids.size());
    for (const std::string& cadid : cadids) {
        out.push_back(mirroredByCadid(cadid));
    }
    return out;
}

std::vector<Store::Link> Store::links() {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare("SELECT parent, child, quantity FROM structure ORDER BY parent, child");
    std::vector<Link> out;
    while (st.step()) {
        out.push_back({st.text(0), st.text(1), static_cast<int>(st.integer(2))});
    }
    return out;
}

// A parent without links, or one that is unknown, gets an empty list. The inner map is sorted by
// the bytes of the phid, which is also how SQLite compares text by default, so the order agrees
// with links().
std::vector<std::vector<std::string>> Store::children(const std::vector<std::string>& parents) {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::string>> out(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i) {
        if (const auto links = childrenOf_.find(parents[i]); links != childrenOf_.end()) {
            out[i].reserve(links->second.size());
            for (const auto& [child, quantity] : links->second) {
                out[i].push_back(child);
            }
        }
    }
    return out;
}

// Tables and maps are emptied under the same lock, so no lookup finds an object that is already
// deleted. Users and reference rows stay.
void Store::clearObjects() {
    std::lock_guard lock(mutex_);
    db_.exec("DELETE FROM objects; DELETE FROM structure;");
    objectOfPhid_.clear();
    objectOfCadid_.clear();
    childrenOf_.clear();
}

// English labels go in first and those of the wanted language then overwrite them. For ja, Part
// becomes 部品; for a language without rows the English labels remain.
std::map<std::string, std::string> Store::typeLabels(const std::string& language) {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> out;
    auto english = db_.prepare("SELECT type, label FROM type_labels WHERE language = 'en'");
    while (english.step()) {
        out[english.text(0)] = english.text(1);
    }
    auto st = db_.prepare("SELECT type, label FROM type_labels WHERE language = ?");
    st.bind(1, language);
    while (st.step()) {
        out[st.text(0)] = st.text(1);
    }
    return out;
}

std::vector<std::string> Store::languages() {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare("SELECT DISTINCT language FROM type_labels ORDER BY language");
    std::vector<std::string> out;
    while (st.step()) {
        out.push_back(st.text(0));
    }
    return out;
}

std::vector<std::string> Store::uiNames() {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare("SELECT DISTINCT ui FROM ui_fields ORDER BY ui");
    std::vector<std::string> out;
    while (st.step()) {
        out.push_back(st.text(0));
    }
    return out;
}

// An unknown dialog gives an empty list. The selected columns follow the member order of UiField,
// which is filled by position.
std::vector<UiField> Store::uiFields(const std::string& ui) {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare(
        "SELECT field, label, kind, defaultvalue FROM ui_fields WHERE ui = ? ORDER BY position");
    st.bind(1, ui);
    std::vector<UiField> out;
    while (st.step()) {
        out.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
    }
    return out;
}
