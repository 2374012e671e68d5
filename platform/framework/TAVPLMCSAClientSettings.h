// The session settings the connector hands the client context at start.
#pragma once

#include "core/KORUnicodeString.h"

struct TAVPLMCSAClientSettings {
    KORUnicodeString serverUrl;
    KORUnicodeString registryUrl;
    KORUnicodeString tenant;
    KORUnicodeString concourseUrl;
    KORUnicodeString integrationName;
    KORUnicodeString language;
    KORUnicodeString installDir;
    // Overall seconds for one server request, and for polling one server job.
    int requestTimeoutSeconds = 60;
    int jobTimeoutSeconds = 600;
    int connectTimeoutSeconds = 10;
};
