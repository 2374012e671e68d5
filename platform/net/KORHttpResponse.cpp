/*
 * Turns an answer's status into a result code and, if the caller wants it, a short cause text that
 * is emptied on success.
 */
#include "net/KORHttpResponse.h"

HRESULT KORHttpResponse::CheckStatus(KORUnicodeString* cause) const {
    if (status >= 100 && status < 400) {
        if (cause) {
            cause->Clear();
        }
        return S_OK;
    }
    if (cause) {
        *cause = status == 0 ? KORUnicodeString("no answer from the server")
                             : "HTTP status " + KORUnicodeString::FromInt64(status);
    }
    return status == 401 ? E_PLMCSA_SESSION : E_FAIL;
}
