/*
 * Owns a SQLite connection and its cache of prepared statements, and turns SQLite errors into
 * exceptions. A Statement from the cache works on memory that belongs to this object, so it must
 * not outlive it.
 */
#include "Database.h"

#include <sqlite3.h>

#include <stdexcept>

Database::Database(const std::filesystem::path& file) {
    if (sqlite3_open(file.string().c_str(), &db_) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails; it carries the message and
        // still has to be closed.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(db_, 2000);
}

Database::~Database() {
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so these
    // go first.
    for (auto& [sql, cached] : cache_) {
        sqlite3_finalize(cached.stmt);
    }
    sqlite3_close(db_);
}

void Database::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

Statement Database::prepare(const std::string& sql) {
    Cached& cached = cache_[sql];
    if (cached.inUse) {
        return Statement(db_, sql);
    }
    if (!cached.stmt && sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                           &cached.stmt, nullptr) != SQLITE_OK) {
        cached.stmt = nullptr;
        throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
    }
    return Statement(db_, cached.stmt, cached.inUse);
}
