#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement: its own, finalized on destruction, or one the database keeps
// (marked in use meanwhile), reset and its bindings cleared on destruction.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    Statement(sqlite3* db, sqlite3_stmt* kept, bool& inUse);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& value);
    Statement& bind(int index, std::int64_t value);

    // Advances to the next row; false when there is none. Throws on an error.
    bool step();
    // Runs a statement that yields no rows.
    void run();
    // Ready to run again with new values: the rows and the bound values are dropped.
    void reset();

    std::string text(int column) const;
    std::int64_t integer(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool* inUse_ = nullptr; // set for a kept statement
};
