// What the server's metadata answer says of one checked-in object: the physical id it gave
// the object and the object's PLM type. Keyed by cadid.
#pragma once

#include "host/TAVPLMCSAHost.h"

struct TAVXPLMCSACheckinServerObject {
    KORUnicodeString phid;
    KORUnicodeString type;
};

using TAVXPLMCSAServerObjectMap = KORDictionary<TAVXPLMCSACheckinServerObject>;
