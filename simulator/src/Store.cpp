#include "Store.h"

#include "PasswordHasher.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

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
    createSchema();
    loadReferenceData();
}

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

void Store::loadReferenceData() {
    struct Label {
        const char* type;
        const char* language;
        const char* label;
    };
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
    db_.exec("BEGIN");
    for (const auto& l : labels) {
        db_.prepare("INSERT OR IGNORE INTO type_labels VALUES (?, ?, ?)")
            .bind(1, l.type)
            .bind(2, l.language)
            .bind(3, l.label)
            .run();
    }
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

void Store::addUser(const std::string& name, const std::string& password,
                    const std::string& language, const std::vector<std::string>& contexts) {
    const auto hashed = PasswordHasher::hash(password);
    std::lock_guard lock(mutex_);
    db_.prepare("INSERT OR REPLACE INTO users VALUES (?, ?, ?, ?)")
        .bind(1, name)
        .bind(2, hashed.salt)
        .bind(3, hashed.hash)
        .bind(4, language)
        .run();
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

std::string Store::userLanguage(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare("SELECT language FROM users WHERE name = ?");
    st.bind(1, name);
    return st.step() ? st.text(0) : std::string("en");
}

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

void Store::addObject(const ObjectRecord& object) {
    std::lock_guard lock(mutex_);
    auto insert = prepareAddObject();
    addObjectLocked(insert, object);
}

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

void Store::addObjectLocked(Statement& insert, const ObjectRecord& o) {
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
}

void Store::addLink(const Link& link) {
    std::lock_guard lock(mutex_);
    db_.prepare("INSERT OR REPLACE INTO structure VALUES (?, ?, ?)")
        .bind(1, link.parentPhid)
        .bind(2, link.childPhid)
        .bind(3, static_cast<std::int64_t>(link.quantity))
        .run();
}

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

std::vector<ObjectRecord> Store::objects() {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare(std::string("SELECT ") + kObjectColumns + " FROM objects ORDER BY name");
    std::vector<ObjectRecord> out;
    while (st.step()) {
        out.push_back(readObject(st));
    }
    return out;
}

std::optional<ObjectRecord> Store::objectByPhid(const std::string& phid) {
    std::lock_guard lock(mutex_);
    auto st = db_.prepare(std::string("SELECT ") + kObjectColumns + " FROM objects WHERE phid = ?");
    st.bind(1, phid);
    if (!st.step()) {
        return std::nullopt;
    }
    return readObject(st);
}

std::optional<ObjectRecord> Store::objectByCadid(const std::string& cadid) {
    std::lock_guard lock(mutex_);
    auto st =
        db_.prepare(std::string("SELECT ") + kObjectColumns + " FROM objects WHERE cadid = ?");
    st.bind(1, cadid);
    if (!st.step()) {
        return std::nullopt;
    }
    return readObject(st);
}

std::vector<std::optional<ObjectRecord>>
Store::objectsByPhid(const std::vector<std::string>& phids) {
    return objectsBy("phid", phids);
}

std::vector<std::optional<ObjectRecord>>
Store::objectsByCadid(const std::vector<std::string>& cadids) {
    return objectsBy("cadid", cadids);
}

std::vector<std::optional<ObjectRecord>> Store::objectsBy(const char* column,
                                                          const std::vector<std::string>& keys) {
    std::vector<std::optional<ObjectRecord>> out(keys.size());
    // Where each key is asked for: its first place, and each place the next place of the same
    // key (keys may repeat).
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(keys.size());
    std::vector<std::size_t> next(keys.size(), kNone);
    std::vector<std::size_t> last(keys.size(), kNone);
    std::vector<std::string_view> distinct;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto [at, added] = first.emplace(keys[i], i);
        if (added) {
            distinct.push_back(keys[i]);
            last[i] = i;
        } else {
            next[last[at->second]] = i;
            last[at->second] = i;
        }
    }
    // The keys go to the database a batch at a time, in one statement each: a lookup of one
    // key at a time costs a statement run per key. The last batch repeats its last key to fill
    // the statement.
    constexpr std::size_t kBatch = 256;
    std::string sql =
        std::string("SELECT ") + kObjectColumns + " FROM objects WHERE " + column + " IN (?";
    for (std::size_t i = 1; i < kBatch; ++i) {
        sql += ",?";
    }
    sql += ")";
    const int keyColumn = std::string_view(column) == "phid" ? 0 : 1;
    // All batches in one read transaction: the database is locked for reading once.
    transaction([&] {
        auto st = db_.prepare(sql);
        for (std::size_t from = 0; from < distinct.size(); from += kBatch) {
            st.reset();
            for (std::size_t k = 0; k < kBatch; ++k) {
                const std::size_t at = std::min(from + k, distinct.size() - 1);
                st.bind(static_cast<int>(k + 1), std::string(distinct[at]));
            }
            while (st.step()) {
                const std::string key = st.text(keyColumn);
                const auto found = first.find(key);
                if (found == first.end()) {
                    continue;
                }
                ObjectRecord record = readObject(st);
                std::size_t i = found->second;
                for (; next[i] != kNone; i = next[i]) {
                    out[i] = record;
                }
                out[i] = std::move(record);
            }
        }
        st.reset();
    });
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

void Store::clearObjects() {
    std::lock_guard lock(mutex_);
    db_.exec("DELETE FROM objects; DELETE FROM structure;");
}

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
