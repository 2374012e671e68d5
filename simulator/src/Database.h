#pragma once

#include "Statement.h"

#include <filesystem>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// An open SQLite database file; closed on destruction. Statements are prepared once per SQL
// text and kept (a check-in of thousands of files runs the same few statements for every file;
// preparing them each time was a third of the simulator's CPU). A statement still in use when
// the same text is asked for again is prepared anew for the second user.
class Database {
public:
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const std::string& sql);
    Statement prepare(const std::string& sql);

private:
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Cached> cache_; // nodes stay put: Statements point at them
};
