/*
 * Maps text keys to counted handles in one store that every method reaches through Store() and
 * locks before touching. Methods that drop entries first move or copy the handles into a local
 * declared outside the locked block, so the final release happens after unlocking.
 */
#include "core/TAVPLMCSACache.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct CacheStore {
    std::mutex lock;
    std::map<std::string, KORBaseUnknown_var> entries;
};

CacheStore& Store() {
    // Never deleted, so code that runs during static destruction can still reach the cache.
    static CacheStore* store = new CacheStore();
    return *store;
}

} // namespace

HRESULT TAVPLMCSACache::AddCache(const KORUnicodeString& key, const KORBaseUnknown_var& object) {
    if (key.IsEmpty()) {
        return E_INVALIDARG;
    }
    KORBaseUnknown_var old;
    CacheStore& store = Store();
    {
        std::lock_guard guard(store.lock);
        auto& slot = store.entries[key.str()];
        // Keeps the replaced object alive past the guard: a destructor that called back into the
        // cache would otherwise deadlock on the non-recursive mutex. For a new key, old stays
        // empty.
        old = slot;
        slot = object;
    }
    return S_OK; // old is released here, outside the lock
}

KORBaseUnknown_var TAVPLMCSACache::GetCache(const KORUnicodeString& key) {
    CacheStore& store = Store();
    std::lock_guard guard(store.lock);
    const auto hit = store.entries.find(key.str());
    // The copy takes its reference under the lock, before another thread can remove the entry.
    return hit == store.entries.end() ? KORBaseUnknown_var() : hit->second;
}

bool TAVPLMCSACache::IsKeyPresentInCache(const KORUnicodeString& key) {
    CacheStore& store = Store();
    std::lock_guard guard(store.lock);
    // An entry stored with an empty handle counts as present, although GetCache returns an empty
    // handle for it too.
    return store.entries.count(key.str()) != 0;
}

HRESULT TAVPLMCSACache::RemoveCache(const KORUnicodeString& key) {
    KORBaseUnknown_var old;
    CacheStore& store = Store();
    {
        std::lock_guard guard(store.lock);
        const auto hit = store.entries.find(key.str());
        if (hit == store.entries.end()) {
            return S_FALSE;
        }
        old = std::move(hit->second);
        store.entries.erase(hit);
    }
    return S_OK;
}

void TAVPLMCSACache::Clear() {
    std::map<std::string, KORBaseUnknown_var> old;
    CacheStore& store = Store();
    {
        std::lock_guard guard(store.lock);
        old.swap(store.entries);
    }
}

void TAVPLMCSACache::RemoveKeys(const std::vector<KORUnicodeString>& keys) {
    // Each key is locked separately, so other threads can see the set partly removed; absent keys
    // are passed over.
    for (const auto& key : keys) {
        RemoveCache(key);
    }
}

std::size_t TAVPLMCSACache::Size() {
    CacheStore& store = Store();
    std::lock_guard guard(store.lock);
    return store.entries.size();
}
