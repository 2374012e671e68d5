#pragma once

#include "Database.h"
#include "ObjectRecord.h"
#include "UiField.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The simulator's metadata in SQLite: users and their security contexts, objects and their
// structure, type labels per language and user-interface definitions. Thread-safe.
//
// The objects and the structure are also held in memory, by phid, by cadid and as the links
// below each parent, so that a lookup or an expand costs only the objects it returns. Both
// tables are written only through this class (never through withDatabase), which keeps the
// two copies the same; a transaction that is rolled back reads them back from the database.
class Store {
public:
    struct Link {
        std::string parentPhid;
        std::string childPhid;
        int quantity = 1;
    };

    // A record as the store holds it: shared, never changed (a write replaces it).
    using SharedObject = std::shared_ptr<const ObjectRecord>;

    explicit Store(const std::filesystem::path& file);

    // Users.
    void addUser(const std::string& name, const std::string& password, const std::string& language,
                 const std::vector<std::string>& contexts);
    bool checkPassword(const std::string& name, const std::string& password);
    bool userExists(const std::string& name);
    std::vector<std::string> userContexts(const std::string& name);
    std::string userLanguage(const std::string& name);
    void setUserLanguage(const std::string& name, const std::string& language);
    void clearUsers();

    // Objects.
    void addObject(const ObjectRecord& object);
    // Many at once: one statement, one lock (inside a transaction of the caller's, or its own).
    void addObjects(const std::vector<ObjectRecord>& objects);
    void addLink(const Link& link);
    // Sets who holds the object's lock (empty: nobody); false when no object has the phid.
    bool setLockedBy(const std::string& phid, const std::string& user);
    std::vector<ObjectRecord> objects();
    std::optional<ObjectRecord> objectByPhid(const std::string& phid);
    std::optional<ObjectRecord> objectByCadid(const std::string& cadid);
    // The objects of many keys at once (one statement, one lock): one entry per key, in order,
    // empty for a key no object has.
    std::vector<std::optional<ObjectRecord>> objectsByPhid(const std::vector<std::string>& phids);
    std::vector<std::optional<ObjectRecord>> objectsByCadid(const std::vector<std::string>& cadids);
    // The same without copying the records: null for a key no object has.
    std::vector<SharedObject> sharedByPhid(const std::vector<std::string>& phids);
    std::vector<SharedObject> sharedByCadid(const std::vector<std::string>& cadids);
    std::vector<Link> links();
    // The phids linked below each of the parents, one entry per parent in order, each ordered
    // by phid (as links() orders them).
    std::vector<std::vector<std::string>> children(const std::vector<std::string>& parents);
    void clearObjects();

    // Labels of the object types: type name -> label in that language (English when the
    // language has none).
    std::map<std::string, std::string> typeLabels(const std::string& language);
    std::vector<std::string> languages();
    std::vector<std::string> uiNames();
    std::vector<UiField> uiFields(const std::string& ui);

    // Runs `work` with the database under the store's lock, for tables kept by other classes
    // (the check-in ledger).
    template <class Work> auto withDatabase(Work&& work) {
        std::lock_guard lock(mutex_);
        return work(db_);
    }

    // Runs `work` inside one transaction.
    template <class Work> void transaction(Work&& work) {
        std::lock_guard lock(mutex_);
        db_.exec("BEGIN");
        try {
            work();
            db_.exec("COMMIT");
        } catch (...) {
            db_.exec("ROLLBACK");
            loadMirror();
            throw;
        }
    }

private:
    void createSchema();
    void loadReferenceData();
    void addObjectLocked(Statement& insert, const ObjectRecord& object);
    Statement prepareAddObject();
    static ObjectRecord readObject(const Statement& row);
    // The in-memory copy of the objects and the structure.
    void loadMirror();
    void mirrorObject(const ObjectRecord& object);
    SharedObject mirroredByPhid(const std::string& phid) const;
    SharedObject mirroredByCadid(const std::string& cadid) const;

    std::recursive_mutex mutex_;
    Database db_;
    std::unordered_map<std::string, SharedObject> objectOfPhid_;
    std::unordered_map<std::string, SharedObject> objectOfCadid_;
    // Each parent's children by phid, with their quantity.
    std::unordered_map<std::string, std::map<std::string, int>> childrenOf_;
};
