/*
 * Stores a failure's cause and result as one object in the cache under a key, and reads the cause
 * back by that key.
 */
#include "fcs/TAVPLMCSAFCSError.h"

#include "core/TAVPLMCSACache.h"
#include "core/TAVPLMCSAFramework.h"

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAFCSError, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVPLMCSAFCSError)

HRESULT TAVPLMCSAFCSError::Record(const char* key, const KORUnicodeString& cause, HRESULT result) {
    // Whatever is thrown while the entry is built or stored ends here as E_OUTOFMEMORY, so callers
    // need no handler.
    try {
        TAVPLMCSAFCSError_var error(new TAVPLMCSAFCSError());
        error->SetCause(cause);
        error->SetResult(result);
        return TAVPLMCSACache::AddCache(key, KORBaseUnknown_var(error));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

KORUnicodeString TAVPLMCSAFCSError::GetRecordedCause(const char* key) {
    const auto error = TAVPLMCSAFCSError_var::Cast(TAVPLMCSACache::GetCache(key));
    return error ? error->GetCause() : KORUnicodeString();
}
