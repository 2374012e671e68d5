#pragma once

#include <string>

// Salted SHA-256 password hashes as stored in the users table.
class PasswordHasher {
public:
    struct Hashed {
        std::string salt;
        std::string hash;
    };

    static Hashed hash(const std::string& password);
    static bool verify(const std::string& password, const std::string& salt,
                       const std::string& hash);
};
