// The process-wide cookie store. KORHttpClient stores the cookies of every Set-Cookie answer
// field and sends the matching ones back (host, path and Secure as browsers match them).
// A cookie whose Max-Age is zero or less, or whose Expires lies in the past, deletes the stored
// one. Every stored value is registered as a secret, so the trace never shows it.
// All functions are thread-safe.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <cstddef>
#include <string_view>

class KORSysSetCookie {
public:
    // Stores a cookie for host (exact host; empty: every host) and path. E_INVALIDARG for an
    // empty name, or a name or value holding a control character, ';', or (in the name) '=',
    // ',' or white space.
    static HRESULT Set(const KORUnicodeString& name, const KORUnicodeString& value,
                       const KORUnicodeString& host, const KORUnicodeString& path = "/");
    // The value of the cookie of that name stored last (for host, when given), or empty.
    static KORUnicodeString Get(const KORUnicodeString& name,
                                const KORUnicodeString& host = KORUnicodeString());
    static bool Contains(const KORUnicodeString& name);
    // Removes every cookie of that name: S_OK, or S_FALSE when there was none.
    static HRESULT Remove(const KORUnicodeString& name);
    static void Clear();
    static std::size_t Count();

    // Stores (or deletes) the cookie of one Set-Cookie field value received from host for a
    // request to path. S_FALSE when the field was ignored (malformed, or its Domain does not
    // cover host).
    static HRESULT Capture(std::string_view setCookie, std::string_view host,
                           std::string_view path);
    // The Cookie field value for a request to host and path ("a=1; b=2"), or empty.
    static KORUnicodeString HeaderFor(std::string_view host, std::string_view path, bool secure);
};
