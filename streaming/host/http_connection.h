#pragma once
// One connection of the JSON interface: read one request, answer it, close. The host's connection
// pool runs it (connection_pool.h): its reading thread takes in the requests of up to 560
// connections, 2 of them from one address elsewhere, and up to 32 are served at once, 8 of them
// from one address elsewhere; 4 places of each are kept for this PC. Stop shuts them down and
// joins their threads.
#include "streaming/host/connection_pool.h"

namespace qn::host {

struct Host;

// A request gets 3 s of silence per receive and 10 s in all; its head at most 16 KiB (a device's is
// a few hundred bytes), its body at most 64 KiB.
inline constexpr net::HttpLimits kHttpRequestLimits{3000, 10000, 16384, 65536};

// The places of the JSON interface's connections: room for every address of a network to send
// its requests at its share, so that strangers cannot take a device's place however many they are.
inline constexpr ConnectionShares kHttpConnectionShares{{560, 2, 4}, {32, 8, 4}};

// Routes the request the pool read and answers it.
void serveHttpConnection(Host& host, ConnectionPool::Connection& connection);

}  // namespace qn::host
