#pragma once
// One connection of the JSON interface: read one request, answer it, close. The host's connection
// pool runs it (connection_pool.h): at most 32 open at once, 8 of them from one address elsewhere,
// 4 kept for this PC; stop shuts them down and joins their threads.
#include "streaming/host/connection_pool.h"

namespace qn::host {

struct Host;

// Reads the request (3 s of silence per receive, 10 s in all), routes it and answers it.
void serveHttpConnection(Host& host, ConnectionPool::Connection& connection);

}  // namespace qn::host
