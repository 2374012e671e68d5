/*
 * Wraps one prepared statement: values are bound by index, counted from 1, and the current row is
 * read by column, counted from 0. step() drives it and turns a result other than a row or the end
 * into an exception with the connection's message. Columns are read after step() has returned
 * true.
 */
#include "Statement.h"

#include <sqlite3.h>

#include <stdexcept>

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
    }
}

Statement::Statement(sqlite3* db, sqlite3_stmt* kept, bool& inUse)
    : db_(db), stmt_(kept), inUse_(&inUse) {
    inUse = true;
}

Statement::~Statement() {
    if (inUse_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *inUse_ = false;
    } else {
        sqlite3_finalize(stmt_);
    }
}

Statement& Statement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be gone before
    // step() runs.
    sqlite3_bind_text(stmt_, index, value.c_str(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const {
    const auto* value = sqlite3_column_text(stmt_, column);
    // A NULL column has no text and becomes an empty string.
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
