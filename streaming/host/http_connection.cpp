#include "streaming/host/http_connection.h"

#include "streaming/host/host_record.h"
#include "streaming/host/http_routes.h"
#include "streaming/net/http_request.h"

namespace qn::host {

namespace {

// A request gets 3 s of silence per receive and 10 s in all; its body at most 64 KiB.
const net::HttpLimits kRequestLimits{};

}  // namespace

void serveHttpConnection(Host& host, ConnectionPool::Connection& connection) {
    const platform::Socket& socket = *connection.socket();
    net::ByteSource source = net::socketSource(socket);
    std::optional<net::HttpRequest> request = net::readHttpRequest(source, kRequestLimits);
    if (!request || !connection.startServing()) return;
    std::string answer = routeHttp(host, request->line.method, request->line.path, request->line.query,
                                   request->body, connection.peer());
    // A peer that stops reading cannot hold the thread.
    platform::setSendTimeout(socket, kRequestLimits.receiveTimeoutMs);
    platform::sendAll(socket, answer.data(), answer.size());
}

}  // namespace qn::host
