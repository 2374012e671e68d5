// The outcome of one HTTP request: status, header fields and body of the answer, and on a
// transport failure a short text naming the cause (no query string, no secret).
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"
#include "net/KORHttpHeaders.h"

#include <cstdint>
#include <string>

struct KORHttpResponse {
    // 0 when no answer arrived.
    long status = 0;
    // The fields of the final answer (those of interim and redirection answers are dropped).
    KORHttpHeaders headers;
    std::string body;
    // Why the request failed; empty on success.
    KORUnicodeString error_text;
    std::int64_t elapsed_ms = 0;
    std::int64_t bytes_received = 0;

    bool IsHttpError() const { return status >= 400; }
    // The answer's status as a result: S_OK for 1xx to 3xx, E_PLMCSA_SESSION for 401, E_FAIL
    // for any other status of 400 or more and for no answer. cause, when given, receives a
    // short text such as "HTTP status 404".
    HRESULT CheckStatus(KORUnicodeString* cause = nullptr) const;
    void Reset() { *this = KORHttpResponse(); }
};
