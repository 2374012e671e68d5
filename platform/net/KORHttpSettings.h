// Transport settings shared by every request of one HTTP client.
#pragma once

#include "core/KORUnicodeString.h"

#include <cstddef>

struct KORHttpSettings {
    // Time allowed to open the connection (TCP and TLS handshakes).
    long connect_timeout_ms = 10000;
    // Time allowed for the whole request, answer included.
    long timeout_ms = 120000;
    // A transfer slower than low_speed_limit_bytes per second for low_speed_time_s seconds ends
    // as a timeout, so a stalled peer cannot hold a request until the overall timeout.
    long low_speed_limit_bytes = 1;
    long low_speed_time_s = 30;
    // Largest answer body kept in memory; larger answers fail (stream them to a sink or file).
    std::size_t max_body_bytes = 64u * 1024u * 1024u;
    // Certificate authorities for HTTPS; empty: the system's store. Peer and host name
    // verification are always on.
    KORUnicodeString ca_bundle;
    KORUnicodeString user_agent = "plmcsa-connector/1";
};
