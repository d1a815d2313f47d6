#pragma once
// One connection of the JSON interface: read one request, answer it, close. The host's connection
// pool runs it (connection_pool.h): its reading thread takes in the requests of up to 560
// connections, 2 of them from one address elsewhere, and up to 32 are served at once, 8 of them
// from one address elsewhere; 4 places of each are kept for this PC (kHttpConnectionShares,
// host_record.h). Stop shuts them down and joins their threads.
#include "streaming/host/connection_pool.h"

namespace qn::host {

struct Host;

// Routes the request the pool read and answers it.
void serveHttpConnection(Host& host, ConnectionPool::Connection& connection);

}  // namespace qn::host
