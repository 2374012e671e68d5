/*
 * Keeps message texts in one process-wide table, a map of catalogs that each map a key to its
 * text, with one mutex over all of it. LoadFile parses a file and hands each pair to SetMessage,
 * which takes the lock per entry, so a concurrent GetMessage can see a catalog that is only partly
 * loaded. Lookups fall back to the caller's text when either the catalog or the key is absent.
 */
#include "core/KORMessageCatalog.h"

#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Catalogs {
    std::mutex lock;
    std::map<std::string, std::map<std::string, std::string>> texts;
};

Catalogs& TheCatalogs() {
    // Allocated once and not deleted, so code that runs during static destruction still finds a
    // live mutex and map.
    static Catalogs* catalogs = new Catalogs();
    return *catalogs;
}

} // namespace

KORUnicodeString KORMessageCatalog::GetMessage(const KORUnicodeString& catalog,
                                               const KORUnicodeString& key,
                                               const KORUnicodeString& defaultText) {
    Catalogs& all = TheCatalogs();
    std::lock_guard guard(all.lock);
    const auto book = all.texts.find(catalog.str());
    if (book == all.texts.end()) {
        return defaultText;
    }
    const auto hit = book->second.find(key.str());
    return hit == book->second.end() ? defaultText : KORUnicodeString(hit->second);
}

void KORMessageCatalog::SetMessage(const KORUnicodeString& catalog, const KORUnicodeString& key,
                                   const KORUnicodeString& text) {
    Catalogs& all = TheCatalogs();
    std::lock_guard guard(all.lock);
    // Creates the catalog on first use and overwrites a text already held under the key.
    all.texts[catalog.str()][key.str()] = text.str();
}

HRESULT KORMessageCatalog::LoadFile(const KORUnicodeString& catalog, const KORUnicodeString& path) {
    std::ifstream in(path.str());
    if (!in) {
        return E_FAIL;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        // The split is at the first '=', so "a = b=c" stores "b=c" under "a". The lock must not be
        // held here, since SetMessage takes it and std::mutex is not recursive.
        SetMessage(catalog, KORUnicodeString(line.substr(0, eq)).Trim(),
                   KORUnicodeString(line.substr(eq + 1)).Trim());
    }
    return S_OK;
}

KORUnicodeString KORMessageCatalog::MakeKey(const KORUnicodeString& className, bool isError,
                                            const KORUnicodeString& code) {
    return className + (isError ? ".Error." : ".Message.") + code;
}
