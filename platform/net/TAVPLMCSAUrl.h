// Small checks on URL texts that come from settings or answers.
#pragma once

#include "core/KORUnicodeString.h"

class TAVPLMCSAUrl {
public:
    // True for an absolute http or https URL with a host and no control characters or blanks.
    static bool IsHttpUrl(const KORUnicodeString& url);
    // "scheme://host[:port]" in lower case, or empty when the text is no http(s) URL.
    static KORUnicodeString Origin(const KORUnicodeString& url);
    // Scheme, host and path: the URL without its query and fragment (for the trace).
    static KORUnicodeString WithoutQuery(const KORUnicodeString& url);
};
