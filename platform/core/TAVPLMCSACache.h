// The process-wide named cache: counted references under text keys, guarded by a mutex.
// Entries outlive the command that added them and live until removed or the process ends.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"
#include "core/KORVar.h"

#include <vector>

class TAVPLMCSACache {
public:
    // Adds or replaces; the old value is released.
    static HRESULT AddCache(const KORUnicodeString& key, const KORBaseUnknown_var& object);
    // A counted handle of the entry, empty when absent.
    static KORBaseUnknown_var GetCache(const KORUnicodeString& key);
    static bool IsKeyPresentInCache(const KORUnicodeString& key);
    static HRESULT RemoveCache(const KORUnicodeString& key);
    static void Clear();
    // Removes only the given keys (a conversation's own entries).
    static void RemoveKeys(const std::vector<KORUnicodeString>& keys);
    static std::size_t Size();
};
