#pragma once
// One connection of the JSON interface: read one request, answer it, close. Connections run on
// threads of their own that stop does not join; each holds the host, and stop shuts their
// sockets and waits up to 2 s for them, so none outlives hosting by more than a moment.
#include <chrono>
#include <memory>
#include <string>

#include "platform/sockets.h"

namespace qn::host {

struct Host;

inline constexpr size_t kMaxConnections = 32;

// Takes a freshly accepted connection into the host's table; false (the caller closes it) when
// the host is stopping or 32 connections are open already.
bool beginConnection(Host& host, const std::shared_ptr<platform::Socket>& socket);
// Removes it again; the socket may be closed afterwards.
void endConnection(Host& host, const platform::Socket* socket);
// Wakes every connection blocked in a receive or send.
void shutDownConnections(Host& host);
// True when every connection ended within the time.
bool waitForConnections(Host& host, std::chrono::milliseconds limit);

// The body of a connection thread: reads, routes, answers and closes the registered socket.
void httpClientThread(std::shared_ptr<Host> host, std::shared_ptr<platform::Socket> socket, std::string peer);

}  // namespace qn::host
