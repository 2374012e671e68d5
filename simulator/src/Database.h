#pragma once

#include "Statement.h"

#include <filesystem>
#include <string>

struct sqlite3;

// An open SQLite database file; closed on destruction.
class Database {
public:
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const std::string& sql);
    Statement prepare(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};
