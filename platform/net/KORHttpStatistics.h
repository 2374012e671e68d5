// What the HTTP clients of this process have done since it started: requests sent (each
// attempt counts) and connections opened for them. A request that reused a pooled connection
// opened none, so connections / requests is the share of requests that paid for a new one.
#pragma once

#include <cstdint>

struct KORHttpStatistics {
    std::int64_t requests = 0;
    std::int64_t connections = 0;
};
